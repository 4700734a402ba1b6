// Uploads and security events through lighttpd and the real apiserver.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nrv/System.h>
#include <nrv/Text.h>

#include "../../apiserver/session/tests/SecurityEventQueueReader.h"
#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiServerUploadCases {

using namespace NRV::Testing;

const std::string BOUNDARY = "nrvUploadBoundary5d2c";

TEST(ApiServerUpload, LargeMultipartBodyIsStoredWholeBehindTheWebServer) {
    ApiServerRig rig;
    ASSERT_TRUE(rig.start());

    std::mt19937 generator(7);
    std::string firmware(3 * 1000 * 1000 + 17, '\0');
    for (char& c : firmware) c = static_cast<char>(generator() & 0xff);
    const std::string body = "--" + BOUNDARY +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../fw.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             firmware + "\r\n--" + BOUNDARY +
                             "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nlast\r\n--" + BOUNDARY +
                             "--\r\n";
    // The check tool's stand-in leaves the package it is given as the
    // checked image: what the request stored is what the command read.
    writeBoardFile("/calls/firmware_check.exit", "96\n");
    removeBoardPath("/calls/firmware_check.log");
    HttpRequest request = socketRequest(rig.localSocket(), "POST", "/api/command/firmware_check");
    request.body = body;
    request.headers = {"Content-Type: multipart/form-data; boundary=" + BOUNDARY};
    const HttpReply reply = httpRequest(request);
    ASSERT_EQ(200, reply.status) << reply.error << reply.body;
    // "firmware_check <package> <checked image> <signed only>"
    const std::vector<std::string> call = NRV::Text::split(recordedCalls("firmware_check"), ' ');
    ASSERT_EQ(3u, call.size()) << recordedCalls("firmware_check");
    std::string image;
    EXPECT_TRUE(NRV::System::readFile(call[1], image)) << call[1];
    EXPECT_TRUE(firmware == image);
    EXPECT_TRUE(isStoredUploadPath(call[0], "fw.bin")) << call[0];
}

TEST(ApiServerUpload, PartnerEditionPostsCommandsAsSecurityEvents) {
    SecurityEventQueueReader reader;  // apiserver inherits the queue name
    writeBoardFile("/etc/platform", "TVK\n");
    installRecordingTool("/usr/bin/delayed_reboot");
    ApiServerRig rig;
    ASSERT_TRUE(rig.start());

    EXPECT_EQ(200, localApiRequest(rig.localSocket(), "POST", "/api/command/restart").envelope["code"].asInt());
    const auto records = reader.drain();
    ASSERT_EQ(1u, records.size());
    // The device's own programs act as a nameless internal user.
    EXPECT_EQ(expectedRecord(17, 45, "", "127.0.0.1"), records[0]);
}

}  // namespace ApiServerUploadCases
}  // namespace
