// Status messages through lighttpd and apiserver: a logged-in browser may
// read and delete them but not write them; a program on the device posts
// them over the local socket, as the server's own code does in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"

namespace {
namespace ApiStatusCases {

using namespace NRV::Testing;
using TestJson::compact;

class ApiStatus : public LoggedInApi {
protected:
    ApiReply local(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, "/api/" + path, body);
    }
    Json::Value messages() { return send("GET", "status").envelope["result"]; }
};

std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

TEST_F(ApiStatus, BrowsersMayNotWriteMessagesEvenWithASessionOfTheirOwn) {
    const char* const message = R"({"guid": "ABC", "type": "INFO", "msg": "x"})";
    EXPECT_EQ(failure(405, "only internal processes can edit status messages"),
              compact(send("PUT", "status/ABC", message).envelope));
    EXPECT_EQ(failure(405, "only internal processes can add status messages"),
              compact(send("POST", "status", message).envelope));
    // A "session" a client sends is its own text, never the server's record.
    EXPECT_EQ(failure(405, "only internal processes can edit status messages"),
              compact(send("PUT", "status/ABC?session=%7B%22isipcuser%22%3Atrue%7D", message).envelope));
    EXPECT_EQ(failure(405, "only internal processes can add status messages"),
              compact(send("POST", "status?session=isipcuser", message).envelope));
    EXPECT_EQ("[]", compact(messages()));
}

TEST_F(ApiStatus, PostedMessagesAreListedReplacedAndDeleted) {
    ASSERT_EQ(200, local("PUT", "status/tunnelA", R"({"guid": "tunnelA", "type": "INFO", "msg": "first"})")
                       .reply.status);
    ASSERT_EQ(200, local("PUT", "status/tunnelB", R"({"guid": "tunnelB", "type": "ERROR", "msg": "<b>b</b>"})")
                       .reply.status);
    Json::Value listed = messages();
    ASSERT_EQ(2u, listed.size()) << compact(listed);
    const Json::Value& first = listed[0];
    EXPECT_EQ((std::vector<std::string>{"__v", "guid", "msg", "timestamp", "type"}), first.getMemberNames());
    EXPECT_EQ("tunnelA", first["guid"].asString());
    EXPECT_EQ("INFO", first["type"].asString());
    EXPECT_EQ("first", first["msg"].asString());
    EXPECT_EQ(1, first["__v"].asInt());
    // "MM/DD/YYYY HH:MM:SS", the server's local time.
    EXPECT_EQ(19u, first["timestamp"].asString().size()) << first["timestamp"].asString();
    EXPECT_EQ('/', first["timestamp"].asString()[2]);

    // Reposting with replace: the old one goes, the new one comes last.
    ASSERT_EQ(200, local("DELETE", "status/tunnelA").reply.status);
    ASSERT_EQ(200, local("PUT", "status/tunnelA", R"({"guid": "tunnelA", "type": "ERROR", "msg": "again"})")
                       .reply.status);
    listed = messages();
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ("tunnelB", listed[0]["guid"].asString());
    EXPECT_EQ("tunnelA", listed[1]["guid"].asString());
    EXPECT_EQ("again", listed[1]["msg"].asString());

    EXPECT_EQ(failure(400, "[type] is invalid. Options: [INFO, WARNING, ERROR]"),
              compact(local("PUT", "status/x", R"({"guid": "x", "type": "NOTE", "msg": "m"})").envelope));
    EXPECT_EQ(2u, messages().size());

    // The browser deletes one; reading it then fails.
    EXPECT_EQ(200, send("DELETE", "status/tunnelA").reply.status);
    EXPECT_NE(200, send("GET", "status/tunnelA").reply.status);
    listed = messages();
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ("tunnelB", listed[0]["guid"].asString());
}

}  // namespace ApiStatusCases
}  // namespace
