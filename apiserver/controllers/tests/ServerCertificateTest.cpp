// The server certificate's request keys, the parts read from a certificate
// dump, and the reboot an install asks of save-and-apply.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nrv/Paths.h>

#include "TestRoot.h"
#include "controllers/system/ServerCertificate.h"

using NRV::GWX::CertificateController;
using NRV::Testing::writeBoardFile;

namespace {

// Only the exact paths map to a key. An empty path, an unknown last part and a path one part
// deeper all give KEY_UNKNOWN.
TEST(ServerCertificate, RequestKeys) {
    const struct {
        const char* path;
        CertificateController::RequestKey key;
    } cases[] = {
        {"certificate", CertificateController::KEY_LIST},
        {"certificate/details", CertificateController::KEY_DETAILS},
        {"certificate/upload", CertificateController::KEY_UPLOAD},
        {"certificate/create", CertificateController::KEY_CREATE},
        {"certificate/other", CertificateController::KEY_UNKNOWN},
        {"", CertificateController::KEY_UNKNOWN},
        {"certificate/create/more", CertificateController::KEY_UNKNOWN},
    };
    // Each path is printed with its failure, so a failing row can be told apart from the others.
    for (const auto& c : cases) EXPECT_EQ(c.key, CertificateController::getRequestKey(c.path)) << c.path;
}

TEST(ServerCertificate, SubjectAndValidityFromTheDump) {
    const std::string dump =
        "        Validity\n"
        "            Not Before: Jan  1 00:00:00 2026 GMT\n"
        "            Not After : Feb  1 00:00:00 2026 GMT\n"
        "        Subject: C = DE, CN = gw.test\n";
    std::string from;
    std::string to;
    // The labels are dropped and a "From " or "To " prefix is added. The double blank inside the
    // date and the timezone stay as the dump has them.
    CertificateController::getValidityPeriod(dump, from, to);
    EXPECT_EQ("From Jan  1 00:00:00 2026 GMT", from);
    EXPECT_EQ("To Feb  1 00:00:00 2026 GMT", to);
    EXPECT_EQ("C = DE, CN = gw.test", CertificateController::getSubject(dump));

    // Without the end date, or a line end after the subject.
    CertificateController::getValidityPeriod("Not Before: Jan  1 00:00:00 2026 GMT\nSubject: CN = x", from, to);
    EXPECT_EQ("From Jan  1 00:00:00 2026 GMT", from);
    EXPECT_EQ("", to);
    // A Subject with no line end after it counts as absent and gives "".
    EXPECT_EQ("", CertificateController::getSubject("Subject: CN = x"));
}

TEST(ServerCertificate, AskForARebootWhileAnInstallIsPending) {
    // The subclass only gives the test a way to call servicesToRestart, with three null JSON
    // values.
    class Restarts : public CertificateController {
    public:
        NRV::GWX::ApplyRules::ServiceList ask() {
            return servicesToRestart(Json::Value(), Json::Value(), Json::Value());
        }
    } controller;
    // The marker path is mapped into the test's private root. Removing it first makes the first
    // ask run without a pending install.
    const std::string marker = NRV::Paths::map(CertificateController::UPDATE_MARKER);
    std::remove(marker.c_str());
    EXPECT_TRUE(controller.ask().empty());
    // An empty file is enough: the marker's presence alone turns the empty answer into the single
    // "_system" entry.
    writeBoardFile(CertificateController::UPDATE_MARKER, "");
    EXPECT_EQ(NRV::GWX::ApplyRules::ServiceList({"_system"}), controller.ask());
    // The marker is removed again so later tests do not see a pending install.
    std::remove(marker.c_str());
}

}  // namespace
