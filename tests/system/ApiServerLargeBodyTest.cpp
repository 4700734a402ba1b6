// Large bodies of a logged-in caller, through lighttpd and the real
// apiserver: the server holds a body once, whatever it does with it (a JSON
// body it reads: the text and the value, once each), and gives its memory
// back after the answer.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nrv/System.h>
#include <nrv/Text.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiServerLargeBodyCases {

using namespace NRV::Testing;

const std::string BOUNDARY = "nrvLargeBodyBoundary3f9e";
const std::size_t BODY_BYTES = 150 * 1000 * 1000;
// What the server may add to a body it holds: its read buffer, the answer
// and the allocator's own bookkeeping.
const uint64_t MARGIN_KB = 32 * 1024;
const uint64_t BODY_KB = BODY_BYTES / 1024;

class LargeBodyOfLoggedInCaller : public LoggedInApi {
protected:
    HttpRequest post(const std::string& path, const std::string& contentType, std::string body) const {
        return request("POST", path, contentType, std::move(body));
    }

    HttpRequest request(const std::string& method, const std::string& path, const std::string& contentType,
                        std::string body) const {
        HttpRequest request;
        request.method = method;
        request.url = rig.url("/api/" + path);
        request.sourceAddress = m_settings.remote;
        request.headers = {"Content-Type: " + contentType, "Cookie: token=" + token};
        request.body = std::move(body);
        request.timeoutSeconds = 300;
        return request;
    }

    // The server's peak and present resident memory before and after one
    // request: the peak grows by at most `copies` times the body and the
    // margin, and what the request took is given back once it is answered.
    HttpReply sendMeasured(const HttpRequest& request, uint64_t copies = 1) {
        const pid_t pid = rig.apiserver()->pid();
        const uint64_t peakBefore = processStatusKb(pid, "VmHWM");
        const uint64_t residentBefore = processStatusKb(pid, "VmRSS");
        const HttpReply reply = httpRequest(request);
        const uint64_t peakAfter = processStatusKb(pid, "VmHWM");
        const uint64_t residentAfter = processStatusKb(pid, "VmRSS");
        EXPECT_LE(peakAfter, std::max(peakBefore, residentBefore + copies * BODY_KB + MARGIN_KB))
            << request.url << ": peak " << peakBefore << " kB before, " << peakAfter << " kB after";
        EXPECT_LT(residentAfter, residentBefore + MARGIN_KB)
            << request.url << ": resident " << residentBefore << " kB before, " << residentAfter << " kB after";
        return reply;
    }
};

TEST_F(LargeBodyOfLoggedInCaller, IsHeldOnceAndGivenBackAfterTheAnswer) {
    // What the server sets up on its first requests belongs in the baseline.
    ASSERT_EQ(404, send("GET", "anything").reply.status);

    // Every byte value, so that the stored file shows any byte lost or
    // changed on the way. Each body is built once where it is sent from:
    // copying 150 MB strings cost this test more than the server's work.
    const std::string head = "--" + BOUNDARY +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"large.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + BOUNDARY + "--\r\n";
    HttpRequest upload = post("command/firmware_check", "multipart/form-data; boundary=" + BOUNDARY, std::string());
    std::string& body = upload.body;
    body.reserve(head.size() + BODY_BYTES + tail.size());
    body = head;
    body.resize(head.size() + BODY_BYTES);
    char* const file = &body[head.size()];
    for (std::size_t i = 0; i < BODY_BYTES; ++i) file[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    body += tail;
    // The check tool's stand-in leaves the package it is given as the
    // checked image: what the request stored is what the command read.
    writeBoardFile("/calls/firmware_check.exit", "96\n");
    removeBoardPath("/calls/firmware_check.log");
    const HttpReply stored = sendMeasured(upload);
    ASSERT_EQ(200, stored.status) << stored.error << stored.body;
    {
        // "firmware_check <package> <checked image> <signed only>"
        const std::vector<std::string> check = NRV::Text::split(recordedCalls("firmware_check"), ' ');
        ASSERT_EQ(3u, check.size()) << recordedCalls("firmware_check");
        std::string image;
        EXPECT_TRUE(NRV::System::readFile(check[1], image)) << check[1];
        EXPECT_EQ(0, image.compare(0, std::string::npos, body, head.size(), BODY_BYTES));
    }

    // Valid JSON to a route that no controller takes: read and parsed like
    // any body (its text and its value, once each), then answered by the
    // router.
    std::string json = std::move(body);
    json.assign("[\"");
    json.append(BODY_BYTES - 4, 'x');
    json += "\"]";
    const HttpReply unrouted = sendMeasured(post("anything", "application/json", std::move(json)), 2);
    ASSERT_EQ(404, unrouted.status) << unrouted.error << unrouted.body;
    EXPECT_EQ("route not found", parseJsonBody(unrouted.body)["error"].asString());
}

TEST_F(LargeBodyOfLoggedInCaller, JsonBodyOfARouteIsHeldAsTextAndValueOnly) {
    // What the server sets up on its first requests belongs in the baseline.
    ASSERT_EQ(404, send("GET", "anything").reply.status);

    // One long member, as a change of the system settings: the text and the
    // value read from it may each be held once, never a third copy.
    std::string json;
    json.reserve(BODY_BYTES);
    json.assign("{\"a\":\"");
    json.append(BODY_BYTES - json.size() - 2, 'x');
    json += "\"}";
    const HttpReply changed = sendMeasured(request("PUT", "system", "application/json", std::move(json)), 2);
    // The controller had the value: it names the member it does not know.
    ASSERT_EQ(400, changed.status) << changed.error << changed.body.substr(0, 200);
    EXPECT_EQ("[a] property is not set", parseJsonBody(changed.body)["error"].asString());
}

}  // namespace ApiServerLargeBodyCases
}  // namespace
