// The 802.1X settings of an interface: the type checks, the rules that tie
// 802.1X to the interface, each EAP method's rules, and the certificate and
// key checks through the certificate tool (the stand-in on the real openssl),
// whose work files never outlive a check.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/network/Dot1x.h"

using NRV::GWX::Dot1xCheck;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// The pass phrase holds a double quote, a $( ) substitution, backquotes, single quotes and a
// trailing backslash, so any shell quoting slip would split it or run one of the touch commands.
// The tests expect it to reach both openssl and the certificate tool as one literal argument.
const char* const PASS_PHRASE = "a\"b $(touch /tmp/pwned) `touch /tmp/pwned2` 'c' \\";

// A valid EAP-PWD entry on an ethernet interface that is not bridged ("--"), with every
// certificate empty; entry() overlays changes on it, and entry("{}") alone must pass.
const char* const ENTRY = R"({"name": "eth0", "nitype": "ETHER", "bridge": "--", "dot1x": {
    "enabled": true, "authType": "EAP-PWD", "status": "unauthorized", "params": {
    "identity": "gw", "password": "secret", "anonymousIdentity": "", "caCertificate": "", "clientCertificate": "",
    "privateKey": "", "privateKeyPassword": "", "domainMatch": "", "subjectMatch": "", "innerAuthType": "",
    "peapVersion": -1}}})";

// swi1 spans two switch ports and swi2 one, so the one-physical-port rule rejects swi1 and accepts
// swi2.
const char* const NI = R"({"switch": {"ifaceData": "sw0", "ports": ["CPU", "lan1", "lan2", "lan3"],
    "virtualIfaces": {"swi1": {"ports": ["lan1", "lan2"]}, "swi2": {"ports": ["lan3"]}}}})";

// The work files left in the root's /var/run.
std::vector<std::string> workFilesLeft() {
    std::vector<std::string> names;
    DIR* folder = ::opendir(NRV::Paths::map("/var/run").c_str());
    // A missing folder counts as no work files left.
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        // ".api-dot1x-" is 11 characters, so compare(0, 11, ...) matches only names that start
        // with it. The "." and ".." entries and ".keep" never match.
        if (std::string(entry->d_name).compare(0, 11, ".api-dot1x-") == 0) names.push_back(entry->d_name);
    }
    ::closedir(folder);
    return names;
}

// Suite-wide PEM texts sit in static members; each test gets its own root with a fresh copy of the
// certificate tool.
class Dot1xSettings : public ::testing::Test {
protected:
    // The keys are made once for the suite (in its root), the board's tool
    // is laid out in each test's root.
    static void SetUpTestSuite() {
        // A CA-less self-signed client certificate with its key sealed by
        // the awkward pass phrase, and a second key in the clear.
        const std::string folder = NRV::Paths::map("/tmp/dot1x");
        // The mapped folder is quoted because it is pasted into a shell line.
        const std::string q = NRV::System::shellQuote(folder);
        // The pass phrase goes to openssl through the NRV_PASS variable and "-passout env:", never
        // as a command-line word. ASSERT_EQ here only ends SetUpTestSuite and marks the suite
        // failed.
        ASSERT_EQ(0, NRV::System::runShell("mkdir -p " + q + " && cd " + q +
                                           " && NRV_PASS=" + NRV::System::shellQuote(PASS_PHRASE) +
                                           " openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem"
                                           " -days 30 -subj /CN=gateway -passout env:NRV_PASS 2>/dev/null"
                                           " && openssl genrsa -out other.pem 2048 2>/dev/null"));
        // The one certificate later serves as both the CA and the client certificate in tls().
        certificate = readBoardFile("/tmp/dot1x/cert.pem");
        key = readBoardFile("/tmp/dot1x/key.pem");
        otherKey = readBoardFile("/tmp/dot1x/other.pem");
    }

    void SetUp() override {
        std::string script;
        // The tool script is copied from the source tree into the test's root with mode 0755, so
        // the code under test can run it there.
        ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/nrv-cert-rsa", script));
        writeBoardFile("/usr/bin/nrv-cert-rsa", script, 0755);
        // ".keep" lacks the work-file prefix, so it never shows up in workFilesLeft().
        writeBoardFile("/var/run/.keep", "");
    }

    // The entry with the "dot1x" members of `dot1x` and the "params" members
    // of `params` put over it.
    static Json::Value entry(const std::string& dot1x, const std::string& params = "{}",
                             const std::string& top = "{}") {
        // The overlays apply in order: dot1x members, then params members, then top-level members.
        // A dot1x "params" value therefore replaces the whole params object, and a top-level value
        // such as "nitype" replaces the interface's own.
        Json::Value value = parseJson(ENTRY);
        const Json::Value d = parseJson(dot1x);
        for (const std::string& k : d.getMemberNames()) value["dot1x"][k] = d[k];
        const Json::Value p = parseJson(params);
        for (const std::string& k : p.getMemberNames()) value["dot1x"]["params"][k] = p[k];
        const Json::Value t = parseJson(top);
        for (const std::string& k : t.getMemberNames()) value[k] = t[k];
        return value;
    }

    // An EAP-TLS entry using the suite certificate as CA and client certificate, with the given
    // key text and pass phrase; tls("", "") leaves the key empty.
    static Json::Value tls(const std::string& passPhrase, const std::string& privateKey) {
        Json::Value value = entry(R"({"authType": "EAP-TLS"})");
        Json::Value& params = value["dot1x"]["params"];
        params["caCertificate"] = certificate;
        params["clientCertificate"] = certificate;
        params["privateKey"] = privateKey;
        params["privateKeyPassword"] = passPhrase;
        return value;
    }

    // These are filled once by SetUpTestSuite and are only read by the tests.
    static std::string certificate;
    static std::string key;
    static std::string otherKey;
};

std::string Dot1xSettings::certificate;
std::string Dot1xSettings::key;
std::string Dot1xSettings::otherKey;

// The case order shows which check wins. The identity is checked before the method name, type
// errors come before interface rules, interface rules come before method rules, and a disabled
// entry skips them all, even with an unknown method on PPP.
TEST_F(Dot1xSettings, AppliesTheInterfaceAndMethodRulesInOrder) {
    // A certificate text of exactly 20480 characters passes and one more character fails. With
    // EAP-PWD the text is never read as PEM, so only its length counts.
    const std::string longPem(20480, 'x');
    const struct {
        Json::Value entry;
        const char* text;  // "" when valid
    } cases[] = {
        {entry("{}"), ""},
        {parseJson(R"({"name": "eth0", "nitype": "PPP"})"), ""},
        {entry(R"({"enabled": false, "authType": "EAP-XYZ"})", "{}", R"({"nitype": "PPP"})"), ""},
        {entry(R"({"authType": "EAP-XYZ"})"), "[dot1x] authentication type: EAP-XYZ is not supported"},
        {entry(R"({"authType": "EAP-XYZ"})", R"({"identity": ""})"), "[dot1x] username (identity) is not set"},
        {entry(R"({"enabled": "true"})"), "[dot1x] invalid 802.1X configuration"},
        {entry("{}", R"({"peapVersion": "0"})"), "[dot1x] invalid 802.1X configuration"},
        {entry(R"({"params": []})"), "[dot1x] invalid 802.1X configuration"},
        {entry(R"({"status": null})"), "[dot1x] invalid 802.1X configuration"},
        {entry("{}", R"({"caCertificate": ")" + longPem + "\"}"), ""},
        {entry("{}", R"({"caCertificate": ")" + longPem + "x\"}"), "[dot1x] invalid 802.1X configuration"},
        {entry("{}", "{}", R"({"nitype": "PPP"})"), "[dot1x] 802.1X is allowed only for ethernet interfaces"},
        {entry("{}", "{}", R"({"bridge": "br0"})"), "[dot1x] 802.1X is not allowed for bridged interfaces"},
        {entry("{}", "{}", R"({"name": "swi1", "switchVirtualIface": true})"),
         "[dot1x] 802.1X is allowed on virtual interfaces with only 1 physical port"},
        {entry("{}", "{}", R"({"name": "swi2", "switchVirtualIface": true})"), ""},
        {entry("{}", "{}", R"({"name": "swi1", "switchVirtualIface": false})"), ""},
        {entry("{}", R"({"password": ""})"), "[dot1x] password is not set"},
        {entry(R"({"authType": "EAP-TTLS"})", R"({"innerAuthType": "MSCHAPV2"})"),
         "[dot1x] MSCHAPV2 is not supported as an inner authentication type"},
        {entry(R"({"authType": "EAP-PEAP"})", R"({"innerAuthType": "EAP-MSCHAPV2"})"),
         "[dot1x] EAP-MSCHAPV2 is not supported as an inner authentication type"},
        {entry(R"({"authType": "EAP-PEAP"})", R"({"innerAuthType": "MSCHAPV2", "peapVersion": 2})"),
         "[dot1x] wrong EAP-PEAP version"},
        {entry(R"({"authType": "EAP-PEAP"})", R"({"innerAuthType": "MSCHAPV2"})"), "[dot1x] CA certificate is not set"},
        {entry(R"({"authType": "EAP-TTLS"})", R"({"innerAuthType": "EAP-MSCHAPV2", "caCertificate": "junk"})"),
         "[dot1x] invalid CA certificate"},
        {entry(R"({"authType": "EAP-TLS"})", R"({"caCertificate": "junk"})"), "[dot1x] invalid CA certificate"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 300 characters so the long PEM cases stay readable.
        SCOPED_TRACE(NRV::Testing::compactJson(c.entry).substr(0, 300));
        // Failing cases must replace this text with exactly their own message, not append to it.
        std::string error = "earlier text";
        int32_t code = 0;
        // The result must be true exactly for the cases whose expected text is empty.
        EXPECT_EQ(c.text[0] == '\0', NRV::GWX::validateDot1x(parseJson(NI), c.entry, error, code));
        if (c.text[0] != '\0') {
            EXPECT_EQ(c.text, error);
            EXPECT_EQ(400, code);
        }
    }
    // The junk CA cases reach the certificate tool, yet every work file must be gone after the
    // loop.
    EXPECT_TRUE(workFilesLeft().empty());
}

TEST_F(Dot1xSettings, ChecksCertificatesAndKeyAndHandsThePassPhraseOverAsOneArgument) {
    const Json::Value ni = parseJson(NI);
    Dot1xCheck passes(ni);
    // The sealed key with its real pass phrase must pass every check; on failure getError() is
    // printed.
    EXPECT_TRUE(passes.validateDot1x(tls(PASS_PHRASE, key))) << passes.getError();
    // The last call: the match check, with the pass phrase as the fourth
    // argument exactly as given; nothing in it ran.
    EXPECT_EQ("4\ncheck-match-certkey\n" + NRV::Paths::map(Dot1xCheck::CERT_FILE) + "\n" +
                  NRV::Paths::map(Dot1xCheck::KEY_FILE) + "\n" + PASS_PHRASE + "\n",
              readBoardFile("/calls/nrv-cert-rsa.args"));
    // Neither touch command ran, in openssl or in the tool.
    EXPECT_FALSE(NRV::System::fileExists("/tmp/pwned"));
    EXPECT_FALSE(NRV::System::fileExists("/tmp/pwned2"));
    EXPECT_TRUE(workFilesLeft().empty());

    const struct {
        Json::Value entry;
        const char* text;
    } cases[] = {
        {tls("wrong", key), "[dot1x] invalid private key"},
        {tls("", key), "[dot1x] invalid private key"},
        {tls("", otherKey), "[dot1x] private key does not match the client certificate"},
        {tls("", "not a key"), "[dot1x] invalid private key"},
        {tls("", ""), "[dot1x] private key is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh check object per case keeps an earlier error from carrying over.
        Dot1xCheck check(ni);
        EXPECT_FALSE(check.validateDot1x(c.entry));
        EXPECT_EQ(c.text, check.getError());
        EXPECT_EQ(400, check.getErrorCode());
    }
    // With the client certificate empty, that message comes before the key mismatch that otherKey
    // would cause.
    Json::Value noClient = tls("", otherKey);
    noClient["dot1x"]["params"]["clientCertificate"] = "";
    Dot1xCheck check(ni);
    EXPECT_FALSE(check.validateDot1x(noClient));
    EXPECT_EQ("[dot1x] client  certificate is not set", check.getError());
    // An empty pass phrase is still its own (empty) argument.
    Dot1xCheck clear(ni);
    // The args file holds only the last call, so seeing check-privkey there shows the match check
    // never ran after the key failed to load.
    EXPECT_FALSE(clear.validateDot1x(tls("", "not a key")));
    EXPECT_EQ("3\ncheck-privkey\n" + NRV::Paths::map(Dot1xCheck::KEY_FILE) + "\n\n",
              readBoardFile("/calls/nrv-cert-rsa.args"));
    EXPECT_TRUE(workFilesLeft().empty());
}

TEST_F(Dot1xSettings, WorkFilesAreOwnerOnlyAndNotWrittenThroughALink) {
    writeBoardFile("/var/run/target", "keep");
    // A link already sits at the CA work-file path and points at "target". writeTextFile must not
    // write through it.
    ASSERT_EQ(0, ::symlink(NRV::Paths::map("/var/run/target").c_str(), NRV::Paths::map(Dot1xCheck::CA_FILE).c_str()));
    const std::string path = NRV::Paths::map(Dot1xCheck::CA_FILE);
    ASSERT_TRUE(NRV::GWX::writeTextFile(path, "pem"));
    struct stat info{};
    // lstat does not follow links, so S_ISREG proves the link itself was replaced by a regular
    // file.
    ASSERT_EQ(0, ::lstat(path.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    // The link's target keeps its content.
    EXPECT_EQ("keep", readBoardFile("/var/run/target"));
    EXPECT_EQ("pem", readBoardFile(Dot1xCheck::CA_FILE));
    ::unlink(path.c_str());
    // A missing folder makes writeTextFile return false.
    EXPECT_FALSE(NRV::GWX::writeTextFile(NRV::Paths::map("/no/such/folder/file"), "pem"));
}

}  // namespace
