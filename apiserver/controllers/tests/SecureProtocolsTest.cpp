// The secure-protocol entries: their checks, the migration of stored entries
// to the current data version, and the computed lists a read adds.
#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/system/SecureProtocols.h"

using NRV::GWX::SecureProtocol;
using NRV::GWX::SecureProtocolsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// A valid version-2 web server entry whose available lists are empty, as a stored entry has them
// before a read fills them.
const char* const WEB = R"({"name": "lighttpd", "type": "openssl",
    "protocol": {"tls1_1": false, "tls1_2": true, "tls1_3": true},
    "cipherSuite": "AES256-SHA", "cipherSuiteTls13": "TLS_AES_256_GCM_SHA384", "cipherSuiteDeprecated": [],
    "cipherSuiteAvailable": "", "cipherSuiteAvailableTls13": "", "client": {"verify": false}, "__v": 2})";
// A valid version-2 SSH entry with the same empty available and deprecated members.
const char* const SSH = R"({"name": "sshd", "type": "openssh", "cipher": "aes128-ctr", "mac": "hmac-sha1",
    "cipherDeprecated": [], "macDeprecated": [], "cipherAvailable": "", "macAvailable": "", "__v": 2})";

// `base` with the members of the object `changes` put over it.
Json::Value with(const char* base, const std::string& changes) {
    // The overlay replaces members whole, so a case that changes one TLS flag must restate the
    // entire "protocol" object.
    Json::Value entry = parseJson(base);
    const Json::Value over = parseJson(changes);
    for (const std::string& key : over.getMemberNames()) entry[key] = over[key];
    return entry;
}

TEST(SecureProtocolValidation, AcceptsOrRefusesEntriesWithTheirTexts) {
    const std::string longName(251, 'n');
    const struct {
        Json::Value entry;
        // For a refusal this is a piece of the expected error, so "tls1_1" only requires the
        // member name somewhere in the message.
        const char* error;  // empty: valid
    } cases[] = {
        {parseJson(WEB), ""},
        {parseJson(SSH), ""},
        {with(WEB, R"({"protocol": {"tls1_1": false, "tls1_2": false, "tls1_3": false}})"),
         "HTTPs security protocol is not set"},
        {with(WEB, R"({"name": "ser-cli-serial", "protocol": {"tls1_1": false, "tls1_2": false, "tls1_3": false}})"),
         "Serial Port security protocol is not set"},
        {with(WEB, R"({"protocol": {"tls1_1": false, "tls1_2": false, "tls1_3": true}, "cipherSuite": ""})"), ""},
        {with(WEB, R"({"cipherSuite": ""})"), "HTTPs [cipherSuite] cannot be empty"},
        {with(WEB, R"({"cipherSuiteTls13": ""})"), "HTTPs [cipherSuiteTls13] cannot be empty"},
        {with(WEB, R"({"protocol": {"tls1_1": "yes", "tls1_2": true, "tls1_3": true}})"), "tls1_1"},
        {with(WEB, R"({"client": {"verify": 1}})"), "verify"},
        {with(WEB, R"({"cipherSuiteDeprecated": "x"})"), "cipherSuiteDeprecated"},
        {with(SSH, R"({"cipher": ""})"), "SSH [cipher] cannot be empty"},
        {with(SSH, R"({"mac": ""})"), "SSH [mac] cannot be empty"},
        {with(SSH, R"({"cipher": "chacha20-poly1305@openssh.com", "mac": ""})"), ""},
        {with(SSH, R"({"cipher": "aes128-ctr,chacha20-poly1305@openssh.com", "mac": ""})"), "SSH [mac] cannot be empty"},
        {with(SSH, "{\"cipher\": \"" + std::string(60000, 'c') + "\"}"), ""},
        {with(SSH, "{\"cipher\": \"" + std::string(60001, 'c') + "\"}"), "cipher"},
        {with(SSH, "{\"name\": \"" + longName + "\"}"), "name"},
        {with(SSH, "{\"type\": \"" + longName + "\"}"), "type"},
        {with(SSH, R"({"type": "wireguard"})"), "[type]"},
    };
    for (const auto& c : cases) {
        // The model is default-built and then assigned, so the checks run on what the assignment
        // from Json::Value stores.
        SecureProtocol model;
        model = c.entry;
        // The label is cut to 200 characters because some entries carry a 60000-character cipher
        // list.
        const std::string label = compactJson(c.entry).substr(0, 200);
        if (*c.error == '\0') {
            EXPECT_TRUE(model.isValid()) << label << ": " << model.getError();
            continue;
        }
        EXPECT_FALSE(model.isValid()) << label;
        // A substring match, in line with the short texts in the table.
        EXPECT_NE(std::string::npos, model.getError().find(c.error)) << label << ": " << model.getError();
        EXPECT_EQ(400, model.getErrorCode()) << label;
    }
}

// The changes hold sshd and lighttpd entries without "__v" (treated as version 1), an invalid
// serial entry marked version 1, and a Bluetooth entry marked version 3. The expected result lists
// the accepted changes in their own order, then the base entry whose change was dropped.
TEST(SecureProtocolMigration, BringsStoredEntriesToTheCurrentVersion) {
    const std::string tls13 = "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
    Json::Value base = parseJson(std::string(R"({"secureProtocols": [)") + WEB + "," + SSH +
                                 R"(, {"name": "ser-cli-serial", "type": "openssl", "protocol":
        {"tls1_1": false, "tls1_2": true, "tls1_3": false}, "cipherSuite": "BASE", "cipherSuiteTls13": "",
        "cipherSuiteDeprecated": [], "client": {"verify": false}, "__v": 2}]})");
    const Json::Value changes = parseJson(R"({"secureProtocols": [
        {"name": "sshd", "type": "openssh", "cipher": "aes128-ctr", "mac": "hmac-sha2-256"},
        {"name": "lighttpd", "type": "openssl", "protocol": {"tls1_1": true, "tls1_2": true}, "cipherSuite": ""},
        {"name": "ser-cli-serial", "type": "openssl", "protocol": {"tls1_1": false, "tls1_2": false,
         "tls1_3": false}, "cipherSuite": "", "__v": 1},
        {"name": "ser-cli-bluetooth", "type": "openssl", "protocol": {"tls1_1": false, "tls1_2": true,
         "tls1_3": false}, "cipherSuite": "KEEP", "cipherSuiteTls13": "MINE", "__v": 3}]})");
    SecureProtocolsController controller;
    // Migration succeeds as a whole even though one change is refused.
    ASSERT_TRUE(controller.migrate(base, changes));
    const Json::Value& result = base["secureProtocols"];
    // ASSERT rather than EXPECT, so the indexing below never runs on a shorter array.
    ASSERT_EQ(4u, result.size()) << compactJson(result);

    EXPECT_EQ("sshd", result[0]["name"].asString());
    EXPECT_EQ("aes128-ctr,chacha20-poly1305@openssh.com", result[0]["cipher"].asString());
    // A member absent from the change is added as an empty array.
    EXPECT_EQ(Json::Value(Json::arrayValue), result[0]["macDeprecated"]);
    EXPECT_EQ(2, result[0]["__v"].asInt());

    // A version-1 web server entry: TLS 1.3 off, the old default suites,
    // the version-2 TLS 1.3 suites.
    EXPECT_EQ("lighttpd", result[1]["name"].asString());
    EXPECT_FALSE(result[1]["protocol"]["tls1_3"].asBool());
    // The empty suite list is replaced by a default text that starts with this suite.
    EXPECT_EQ(0u, result[1]["cipherSuite"].asString().find("ECDHE-RSA-AES256-GCM-SHA384:"));
    EXPECT_EQ(tls13, result[1]["cipherSuiteTls13"].asString());
    // A missing client object is added with verification off.
    EXPECT_EQ(R"({"verify":false})", compactJson(result[1]["client"]));
    EXPECT_EQ(2, result[1]["__v"].asInt());

    // A newer entry keeps its texts and gets the current version.
    EXPECT_EQ("ser-cli-bluetooth", result[2]["name"].asString());
    // A version above the current one keeps its texts, but its "__v" is still set to 2.
    EXPECT_EQ("KEEP", result[2]["cipherSuite"].asString());
    EXPECT_EQ("MINE", result[2]["cipherSuiteTls13"].asString());
    EXPECT_EQ(2, result[2]["__v"].asInt());

    // The invalid change is dropped and the base entry of that name stays.
    EXPECT_EQ("ser-cli-serial", result[3]["name"].asString());
    // "BASE" is the base entry's value, showing the change with every TLS flag off and an empty
    // suite did not overwrite it.
    EXPECT_EQ("BASE", result[3]["cipherSuite"].asString());
}

// Changes without "secureProtocols" succeed and alter nothing, while one whose "secureProtocols"
// is an object instead of an array fails; both leave the base equal to the copy taken before.
TEST(SecureProtocolMigration, StructuralErrorsAndMissingChanges) {
    SecureProtocolsController controller;
    Json::Value base = parseJson(std::string(R"({"secureProtocols": [)") + SSH + "]}");
    const Json::Value before = base;
    EXPECT_TRUE(controller.migrate(base, parseJson(R"({"other": 1})")));
    EXPECT_EQ(before, base);
    EXPECT_FALSE(controller.migrate(base, parseJson(R"({"secureProtocols": {"name": "sshd"}})")));
    EXPECT_EQ(before, base);
}

class ComputedLists : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this removal the cache from the first test would let the failing-tool test fill
        // without running the tool at all.
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")) + " " +
                              NRV::System::shellQuote(NRV::Paths::map("/var/run/config")));
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/config"));
        std::string script;
        ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/nrv-ciphers", script));
        writeBoardFile("/usr/bin/nrv-ciphers", script, 0755);
        // "no-such-cipher" never shows up in the results, so an allow-list name is listed only if
        // the ssh query reports it.
        writeBoardFile("/etc/ssh/allowed_ciphers", "aes256-ctr\naes128-ctr\nno-such-cipher\n");
        writeBoardFile("/etc/ssh/allowed_macs", "hmac-sha2-512\nhmac-sha1\n");
        // The blank line does not become an empty deprecated entry; the expected list is just
        // ["aes128-ctr"].
        writeBoardFile("/etc/ssh/deprecated_ciphers", "aes128-ctr\n\n");
        writeBoardFile("/etc/ssh/deprecated_macs", "hmac-sha1\n");
        writeBoardFile("/etc/ssl/deprecated_ciphersuites", "AES128-SHA\nAES256-SHA\n");
    }
};

TEST_F(ComputedLists, FillsFromCommandsOnceThenFromTheCache) {
    Json::Value ssh = parseJson(SSH);
    ASSERT_TRUE(SecureProtocolsController::fillComputedKeys(ssh));
    // ssh -Q lists in its own order, filtered by the allow-list.
    EXPECT_EQ("aes128-ctr,aes256-ctr", ssh["cipherAvailable"].asString());
    EXPECT_EQ("hmac-sha1,hmac-sha2-512", ssh["macAvailable"].asString());
    EXPECT_EQ(R"(["aes128-ctr"])", compactJson(ssh["cipherDeprecated"]));
    // The SSH fill also writes the MAC list to the cache file.
    EXPECT_EQ("hmac-sha1,hmac-sha2-512", readBoardFile("/var/run/config/opensshmacs"));

    Json::Value web = parseJson(WEB);
    // A cache file written beforehand is used instead of the tool, with its surrounding whitespace
    // trimmed, so "  CACHED-SUITE\n" gives "CACHED-SUITE".
    writeBoardFile("/var/run/config/opensslciphers", "  CACHED-SUITE\n");
    ASSERT_TRUE(SecureProtocolsController::fillComputedKeys(web));
    EXPECT_EQ("CACHED-SUITE", web["cipherSuiteAvailable"].asString());
    EXPECT_EQ("TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
              web["cipherSuiteAvailableTls13"].asString());
    EXPECT_EQ(R"(["AES128-SHA","AES256-SHA"])", compactJson(web["cipherSuiteDeprecated"]));
    // Only the TLS 1.3 list needed the tool, recorded as one call with arguments "available
    // tls1.3".
    EXPECT_EQ("available tls1.3\n", recordedCalls("nrv-ciphers"));

    // A second read runs nothing.
    ASSERT_TRUE(SecureProtocolsController::fillComputedKeys(web));
    // Still one call, so the TLS 1.3 list was cached by the first fill.
    EXPECT_EQ("available tls1.3\n", recordedCalls("nrv-ciphers"));
}

TEST_F(ComputedLists, AFailingToolOrMissingMemberFailsTheFill) {
    writeBoardFile("/calls/nrv-ciphers.available.exit", "3\n");
    Json::Value web = parseJson(WEB);
    EXPECT_FALSE(SecureProtocolsController::fillComputedKeys(web));
    // A failed run leaves no OpenSSL suite cache behind.
    EXPECT_EQ("", readBoardFile("/var/run/config/opensslciphers"));

    // An SSH entry missing its cipher and MAC members fails, as does a type the controller does
    // not know.
    Json::Value bare = parseJson(R"({"name": "sshd", "type": "openssh"})");
    EXPECT_FALSE(SecureProtocolsController::fillComputedKeys(bare));
    Json::Value unknown = parseJson(R"({"name": "x", "type": "other"})");
    EXPECT_FALSE(SecureProtocolsController::fillComputedKeys(unknown));
}

}  // namespace
