// The web server's certificate, the CA store and the secure-protocol lists
// through lighttpd and the real apiserver, with the real openssl and ssh.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "HttpClient.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "TestJson.h"

namespace {
namespace ApiCertificatesCases {

using namespace NRV::Testing;

using TestJson::compact;

// The multipart delimiter that send puts around an uploaded file; the closing delimiter carries
// two extra trailing dashes, as the multipart form-data format requires.
const std::string BOUNDARY = "nrvCertificateBoundary41";
// Board folder where SetUp generates the openssl files before each test; fixture and storeNameOf
// read from it.
const char* const FIXTURES = "/fixtures/certificates";

// Certificate-and-key files: self-signed RSA (good), the same with its key
// encrypted, an elliptic-curve one, one signed by an authority the file does
// not carry (foreign), the same expired, and that authority itself.
const char* const MAKE_FIXTURES = R"(set -e
q() { openssl "$@" >/dev/null 2>&1; }
q req -x509 -newkey rsa:2048 -nodes -keyout old.key -out old.crt -subj "/CN=previous.test" -days 30
cat old.crt old.key > server.pem
q req -x509 -newkey rsa:2048 -nodes -keyout good.key -out good.crt -subj "/CN=gateway.test" -days 30
cat good.crt good.key > good.pem
q rsa -in good.key -traditional -aes256 -passout pass:secret -out encrypted.key
cat good.crt encrypted.key > encrypted.pem
q req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ec.key -out ec.crt -subj "/CN=ec.test" -days 30
cat ec.crt ec.key > ec.pem
q req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -subj "/CN=Foreign CA" -days 30
q req -new -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj "/CN=leaf.test"
q x509 -req -in leaf.csr -CA ca.crt -CAkey ca.key -set_serial 2 -days 30 -out leaf.crt
cat leaf.crt leaf.key > foreign.pem
mkdir -p ca && : > ca/index.txt && echo 03 > ca/serial
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=ca/index.txt\nnew_certs_dir=ca\nserial=ca/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n' > ca.cnf
q ca -batch -config ca.cnf -cert ca.crt -keyfile ca.key -in leaf.csr -startdate 20200101000000Z -enddate 20210101000000Z -notext -out expired.crt
cat expired.crt leaf.key > expired.pem
)";

// Answers the whole content of a generated file, read through the test root.
std::string fixture(const std::string& name) { return readBoardFile(std::string(FIXTURES) + "/" + name); }

// Answers the permission bits, with setuid, setgid and sticky kept by the 07777 mask, or -1 when
// stat fails, so a missing file never matches an expected 0600.
int modeOf(const std::string& boardPath) {
    struct stat info;
    if (::stat(NRV::Paths::map(boardPath).c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Maps the board path into the test root before checking, as every board path here must be.
bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }

// The exit status of runShell is dropped; a failing command yields only whatever it printed, often
// an empty string.
std::string shellOutput(const std::string& line) {
    std::string output;
    NRV::System::runShell(line, output);
    return output;
}

// The store file name of a fixture certificate: its SHA-256 fingerprint.
std::string storeNameOf(const std::string& fixtureName) {
    // openssl prints one line of the form "... Fingerprint=AB:CD:..."; sed drops everything up to
    // the '=' and tr drops the colons and the newline. That leaves the 32-byte SHA-256 digest as
    // 64 hex digits, and ".crt" makes 68 characters, which the tests assert.
    const std::string file = NRV::Paths::map(std::string(FIXTURES) + "/" + fixtureName);
    return shellOutput("openssl x509 -noout -sha256 -fingerprint -in " + NRV::System::shellQuote(file) +
                       " | sed 's/^.*=//' | tr -d ':\\n'") +
           ".crt";
}

// Everything before the last '/': "/var/tmp/d/f" gives "/var/tmp/d". With no '/', rfind gives npos
// and substr answers the whole string.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// One request and the envelope it must get: its code and, for failures,
// the error text.
struct Case {
    std::string method;
    std::string path;
    std::string body;          // JSON, or the file to upload when `upload` names one
    std::string upload;        // client's file name; empty for a JSON request
    // The "code" member the envelope must carry.
    int code;
    // Empty means run does not check the error text at all.
    std::string error;
};

// Each test gets fresh fixtures, a freshly laid-out board and its own running rig, so no test sees
// another's uploads.
class ApiCertificates : public ::testing::Test {
protected:
    // The order matters: the board files come first, then the fixtures, then the rig. The rm -rf
    // clears files left by earlier runs, and the cd makes the script's relative names land in the
    // fixture folder.
    void SetUp() override {
        ApiServerRig::layOutBoardFiles();
        const std::string directory = NRV::Paths::map(FIXTURES);
        // The script runs under set -e, so any failing openssl step makes the status non-zero and
        // the ASSERT stops the test before any request.
        ASSERT_EQ(0, NRV::System::runShell("rm -rf " + NRV::System::shellQuote(directory) + " && mkdir -p " +
                                           NRV::System::shellQuote(directory) + " && cd " +
                                           NRV::System::shellQuote(directory) + " && " + MAKE_FIXTURES));
        // The rig starts only after the fixtures exist.
        ASSERT_TRUE(rig.start());
    }

    // Builds the request on the rig's local socket under /api/, either as JSON or as a one-part
    // multipart upload, depending on whether the case names an upload file.
    ApiReply send(const Case& c) {
        HttpRequest request = socketRequest(rig.localSocket(), c.method, "/api/" + c.path);
        if (c.upload.empty()) {
            request.body = c.body;
            // A body-less JSON request goes out with no Content-Type at all.
            if (!c.body.empty()) request.headers.push_back("Content-Type: application/json");
        } else {
            // The single part is named "file" and carries the client's file name; for upload
            // "ec.pem" the body reads "--BOUNDARY", the part headers, a blank line, the file bytes
            // and then "--BOUNDARY--".
            request.body = "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           c.upload + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + c.body + "\r\n--" +
                           BOUNDARY + "--\r\n";
            request.headers.push_back("Content-Type: multipart/form-data; boundary=" + BOUNDARY);
        }
        return apiRequest(request);
    }

    // Runs the cases in order; answers the envelopes.
    std::vector<Json::Value> run(const std::vector<Case>& cases) {
        std::vector<Json::Value> envelopes;
        for (const Case& c : cases) {
            const ApiReply reply = send(c);
            const std::string label = c.method + " " + c.path + " " + c.upload;
            EXPECT_EQ(c.code, reply.envelope["code"].asInt()) << label << ": " << reply.reply.body;
            // Only cases that name an error text have it compared.
            if (!c.error.empty()) {
                EXPECT_EQ(c.error, reply.envelope["error"].asString()) << label;
            }
            envelopes.push_back(reply.envelope);
        }
        return envelopes;
    }

    ApiServerRig rig;
};

// Checks refused uploads and creates first, then one accepted upload and one create, and how each
// leaves the installed, previous and new certificate files.
TEST_F(ApiCertificates, ServerCertificateIsCheckedGeneratedAndInstalledForTheNextBoot) {
    const std::string original = fixture("server.pem");
    writeBoardFile("/var/config/server.pem", original, 0600);
    const std::string good = fixture("good.pem");
    // PEM readers skip text around the blocks: the padding makes the limit.
    const std::string atLimit = good + std::string(20480 - good.size(), '#');
    const std::string unknownKey = "Unknown key has been requested.";

    run({
        {"GET", "certificate/upload", "", "", 400, unknownKey},
        {"POST", "certificate", "{}", "", 400, unknownKey},
        {"POST", "certificate/upload", "{}", "", 400, "Missing certificate file. Files must be posted."},
        {"POST", "certificate/upload", atLimit + "#", "big.pem", 400, "File size larger than 20KB limit."},
        {"POST", "certificate/upload", fixture("encrypted.pem"), "enc.pem", 400,
         "Upload failed. Private Key is encrypted."},
        {"POST", "certificate/upload", fixture("foreign.pem"), "foreign.pem", 400,
         "Upload failed. The file is not valid."},
        {"POST", "certificate/upload", fixture("expired.pem"), "expired.pem", 400,
         "Upload failed. The certificate has expired."},
        {"POST", "certificate/upload", fixture("ec.pem"), "ec.pem", 400,
         "Upload failed. No Private Key found for this certificate."},
        {"POST", "certificate/upload", "not a certificate", "junk.pem", 400, "Upload failed. The file is not valid."},
        // A country of three letters makes openssl req fail.
        {"POST", "certificate/create", R"({"country": "DEU", "commonName": "gw.test"})", "", 500,
         "Upload failed. An error occurred while writing the certificate file."},
        {"POST", "certificate/create", R"({"days": "30; touch /tmp/x", "commonName": "gw.test"})", "", 400,
         "[days] must be a whole number of days"},
    });
    // Nothing refused reached the installed certificate nor asks for a reboot.
    EXPECT_EQ(original, readBoardFile("/var/config/server.pem"));
    // No refused request left the lock file or a staged new certificate behind.
    EXPECT_FALSE(exists("/var/run/lock/certificate_update.lock"));
    EXPECT_FALSE(exists("/var/config/newCertificate.pem"));

    // The accepted upload replaces server.pem at once, keeps the replaced file as
    // oldCertificate.pem and creates the update lock. The file mode stays 0600.
    const std::vector<Json::Value> answers = run({
        {"GET", "certificate", "", "", 200, ""},
        {"POST", "certificate/upload", atLimit, "server.pem", 200, ""},
    });
    EXPECT_EQ(R"({"certificate":["details","create","upload"]})", compact(answers[0]["result"]));
    EXPECT_EQ("upload", answers[1]["type"].asString());
    EXPECT_EQ(atLimit, readBoardFile("/var/config/server.pem"));
    EXPECT_EQ(original, readBoardFile("/var/config/oldCertificate.pem"));
    EXPECT_TRUE(exists("/var/run/lock/certificate_update.lock"));
    EXPECT_EQ(0600, modeOf("/var/config/server.pem"));

    // A second install before the reboot keeps the certificate in use as
    // the previous one.
    run({{"POST", "certificate/create",
          R"({"days": "10", "country": "DE", "state": "Bavaria", "locality": "Munich",
              "organization": "O'Brien/Sons", "commonName": "gw.test", "emailAddress": "ops@gw.test"})",
          "", 200, ""}});
    // oldCertificate.pem still holds the first certificate and not the uploaded one, and the
    // created one is staged as newCertificate.pem, also at 0600.
    EXPECT_EQ(original, readBoardFile("/var/config/oldCertificate.pem"));
    EXPECT_EQ(0600, modeOf("/var/config/server.pem"));
    EXPECT_EQ(0600, modeOf("/var/config/newCertificate.pem"));

    // The details describe the certificate just created; the subject holds the requested fields
    // and also an OU that no request field supplied.
    const Json::Value details = run({{"GET", "certificate/details", "", "", 200, ""}})[0]["result"];
    const std::string subject = details["credentials"].asString();
    EXPECT_NE(std::string::npos, subject.find("C = DE, ST = Bavaria, L = Munich, OU = Zentra Praxilon, "
                                              "O = O'Brien/Sons, CN = gw.test, emailAddress = ops@gw.test"))
        << subject;
    // A find result of 0 means each period text starts with its prefix.
    EXPECT_EQ(0u, details["periodFrom"].asString().find("From ")) << details;
    EXPECT_EQ(0u, details["periodTo"].asString().find("To ")) << details;
    EXPECT_NE(std::string::npos, details["details"].asString().find("Public-Key: (2048 bit)"));
    // The board's /tmp/x was never created, so the second command in "days" never ran.
    EXPECT_FALSE(exists("/tmp/x"));
}

// A CA file is stored under its fingerprint name; the checks cover a duplicate upload, malformed
// remove paths and a JSON body posing as an upload.
TEST_F(ApiCertificates, CaStoreAddsByFingerprintRefusesDuplicatesAndRemoves) {
    const std::string name = storeNameOf("ca.crt");
    ASSERT_EQ(68u, name.size()) << name;
    const std::string ca = fixture("ca.crt");
    const std::string unknownKey = "Unknown key has been requested.";

    // The sixth case, a GET of details, comes right after the only successful upload, which is why
    // answers[6] lists exactly one entry. The truncated 67-character name gets its own error,
    // while a path with an extra segment or an encoded "../" is an unknown key. The second removal
    // fails because the file is already gone.
    const std::vector<Json::Value> answers = run({
        {"GET", "cacertificates", "", "", 200, ""},
        {"POST", "cacertificates/details", "{}", "", 400, unknownKey},
        {"POST", "cacertificates/upload", "{}", "", 400, "Missing certificate file. Files must be posted."},
        {"POST", "cacertificates/upload", "junk", "junk.pem", 500, "Invalid CA certificate."},
        {"POST", "cacertificates/upload", ca, "root.pem", 200, ""},
        {"POST", "cacertificates/upload", ca, "again.crt", 500, "The CA certificate already exists."},
        {"GET", "cacertificates/details", "", "", 200, ""},
        {"DELETE", "cacertificates/remove", "", "", 400, unknownKey},
        {"DELETE", "cacertificates/remove/" + name + "/x", "", "", 400, unknownKey},
        {"DELETE", "cacertificates/remove/..%2F..%2Fetc%2Fpasswd", "", "", 400, unknownKey},
        {"DELETE", "cacertificates/remove/" + name.substr(1), "", "", 400, "Invalid CA certificate file name."},
        {"DELETE", "cacertificates/remove/" + name, "", "", 200, ""},
        {"DELETE", "cacertificates/remove/" + name, "", "", 500, "Failed to remove the CA certificate."},
        // A JSON body naming a file outside the upload folder is no upload.
        {"POST", "cacertificates/upload", R"({"files":[{"filename":"db.pem","path":"/var/config/db.json"}]})", "",
         500, "Failed to upload the file."},
    });
    EXPECT_EQ(R"({"cacertificates":["details","upload","remove"]})", compact(answers[0]["result"]));
    const Json::Value& listed = answers[6]["result"];
    ASSERT_EQ(1u, listed.size()) << listed;
    EXPECT_EQ(name, listed[0]["file"].asString());
    EXPECT_NE(std::string::npos, listed[0]["subject"].asString().find("Foreign CA"));
    // The removal emptied the store, and the JSON body naming db.json neither moved nor removed
    // that file.
    EXPECT_FALSE(exists("/var/config/ca-certificates/" + name));
    EXPECT_TRUE(exists("/var/config/db.json"));
    // No upload or staging copy is left behind.
    EXPECT_EQ("", shellOutput("ls " + NRV::System::shellQuote(NRV::Paths::map("/var/tmp"))));
    // The log lines keep their newlines and split breaks only at spaces, so one "add-cacert
    // PATH\n" line gives two words. A second such line would give three, so the size check also
    // proves that the tool added a certificate only once.
    const std::vector<std::string> added = NRV::Text::split(
        shellOutput("grep add-cacert " + NRV::System::shellQuote(NRV::Paths::map("/calls/nrv-cert-manager.log"))), ' ');
    ASSERT_EQ(2u, added.size());
    // The staged path is /var/tmp/FOLDER/NAME, so two folderOf steps lead back to the upload
    // folder.
    EXPECT_EQ(NRV::Paths::map("/var/tmp"), folderOf(folderOf(added[1])));
    EXPECT_EQ(name + "\n", added[1].substr(added[1].rfind('/') + 1));
}

// The staging name of a certificate is its store name, which anyone can work
// out from the public certificate and make first in the upload folder.
TEST_F(ApiCertificates, StagedCaCertificateAvoidsPlantedNamesAndGoesAfterTheTool) {
    // For each kind of planted entry, the upload must succeed without touching it and leave
    // /var/tmp as it found it.
    const std::string name = storeNameOf("ca.crt");
    ASSERT_EQ(68u, name.size()) << name;
    const std::string ca = fixture("ca.crt");
    for (const PlantedName::Kind kind : {PlantedName::LINK_TO_FOLDER, PlantedName::LINK_TO_FILE,
                                         PlantedName::FOREIGN_FOLDER, PlantedName::FOREIGN_FILE}) {
        const std::string label = PlantedName::describe(kind);
        SCOPED_TRACE(label);
        // Clearing the log makes recordedCallWords see only this kind's calls.
        removeBoardPath("/calls/nrv-cert-manager.log");
        // The planted entry takes the store name in the upload folder before the upload, and the
        // snapshot records the folder with it in place.
        const PlantedName planted("/var/tmp/" + name, kind);
        const std::vector<std::string> before = boardFolderEntries("/var/tmp");

        run({{"POST", "cacertificates/upload", ca, "root.pem", 200, ""}});
        EXPECT_EQ(ca, readBoardFile("/var/config/ca-certificates/" + name));
        const std::vector<std::string> added = recordedCallWords("nrv-cert-manager");
        ASSERT_EQ(2u, added.size()) << recordedCalls("nrv-cert-manager");
        EXPECT_EQ("add-cacert", added[0]);
        // A copy of its own directly inside the upload folder, gone with the request.
        EXPECT_EQ(mapIntoRoot("/var/tmp"), folderOf(folderOf(added[1])));
        EXPECT_EQ(name, added[1].substr(added[1].rfind('/') + 1));
        // The per-request staging folder is removed once the request ends.
        EXPECT_FALSE(NRV::System::fileExists(folderOf(added[1])));
        EXPECT_EQ(before, boardFolderEntries("/var/tmp"));
        EXPECT_TRUE(planted.isUntouched());

        // The duplicate is refused and the removal empties the store, so the next kind starts
        // without the certificate.
        run({{"POST", "cacertificates/upload", ca, "again.pem", 500, "The CA certificate already exists."},
             {"DELETE", "cacertificates/remove/" + name, "", "", 200, ""}});
        EXPECT_EQ(before, boardFolderEntries("/var/tmp"));
        EXPECT_TRUE(planted.isUntouched());
    }
}

TEST_F(ApiCertificates, SecureProtocolsCarryTheComputedListsAndCheckChanges) {
    // The blanks and newline around the cached value show that the answer is the trimmed cache and
    // not a list the tool computed.
    writeBoardFile("/var/run/config/opensslciphers", "\n CACHED-SUITES \n");
    const std::string allowedCiphers = NRV::Paths::map("/etc/ssh/allowed_ciphers");
    // The same list worked out from the real ssh: the ciphers ssh -Q reports that appear as whole
    // lines in allowed_ciphers, joined by commas.
    const std::string expectedCiphers =
        shellOutput("ssh -Q cipher | grep -x -f " + NRV::System::shellQuote(allowedCiphers) + " | paste -sd, -");

    const std::vector<Json::Value> answers = run({
        {"GET", "secureProtocols", "", "", 200, ""},
        {"GET", "secureProtocols?default=true", "", "", 200, ""},
        {"GET", "secureProtocols/nosuch?default=true", "", "", 404, "data not found: unable to get path"},
        {"PUT", "secureProtocols/lighttpd", R"({"protocol": {"tls1_1": false, "tls1_2": false, "tls1_3": false}})",
         "", 400, "HTTPs security protocol is not set"},
        {"PUT", "secureProtocols/ser-cli-serial", R"({"cipherSuite": ""})", "", 400,
         "Serial Port [cipherSuite] cannot be empty"},
        {"PUT", "secureProtocols/sshd", R"({"mac": ""})", "", 400, "SSH [mac] cannot be empty"},
        {"PUT", "secureProtocols/sshd", R"({"cipher": "chacha20-poly1305@openssh.com", "mac": ""})", "", 200, ""},
    });
    // Both the current and the default listing hold four services, with lighttpd first and sshd
    // fourth.
    for (const Json::Value& list : {answers[0]["result"], answers[1]["result"]}) {
        ASSERT_EQ(4u, list.size()) << list;
        const Json::Value& web = list[0];
        EXPECT_EQ("lighttpd", web["name"].asString());
        EXPECT_EQ("CACHED-SUITES", web["cipherSuiteAvailable"].asString());
        EXPECT_EQ("TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
                  web["cipherSuiteAvailableTls13"].asString());
        EXPECT_EQ(R"(["AES256-SHA","AES128-SHA","DHE-RSA-AES128-SHA"])", compact(web["cipherSuiteDeprecated"]));
        const Json::Value& ssh = list[3];
        EXPECT_EQ("sshd", ssh["name"].asString());
        // paste ends its output with a newline, so only the first line is compared.
        EXPECT_EQ(expectedCiphers.substr(0, expectedCiphers.find('\n')), ssh["cipherAvailable"].asString());
        EXPECT_EQ(R"(["hmac-sha1"])", compact(ssh["macDeprecated"]));
        EXPECT_FALSE(ssh["macAvailable"].asString().empty());
    }
    // The cached list is used as it is; only the TLS 1.3 list was asked of
    // the tool, once.
    EXPECT_EQ("available tls1.3\n", recordedCalls("nrv-ciphers"));

    // A removed cache file is made again by the next read.
    const std::string macs = readBoardFile("/var/run/config/opensshmacs");
    ASSERT_FALSE(macs.empty());
    // The return value is ignored; the ASSERT above has already shown that the file exists.
    std::remove(NRV::Paths::map("/var/run/config/opensshmacs").c_str());
    const Json::Value ssh = run({{"GET", "secureProtocols/sshd", "", "", 200, ""}})[0]["result"];
    EXPECT_EQ(macs, ssh["macAvailable"].asString());
    EXPECT_EQ(macs, readBoardFile("/var/run/config/opensshmacs"));
    // The cipher set by the accepted PUT above is still what sshd reports.
    EXPECT_EQ("chacha20-poly1305@openssh.com", ssh["cipher"].asString());
}

}  // namespace ApiCertificatesCases
}  // namespace
