// Requests through lighttpd into the API server's start-up, request loop,
// router and controller base, served by the test host's controllers.
#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiServerRoutingCases {

using namespace NRV::Testing;

// Builds one role's permissions document as JSON text; `itemsFlags` is spliced in unquoted as the
// "items" array, while "echo" and "as" always get five true flags, so a role differs from another
// only in what it may do on items.
std::string role(const std::string& name, const std::string& itemsFlags) {
    return R"({"name": ")" + name + R"(", "description": "", "permissions": {"items": )" + itemsFlags +
           R"(, "echo": [true, true, true, true, true], "as": [true, true, true, true, true]}})";
}

// What a test inspects of one reply: the HTTP status, the parsed envelope, and the raw body kept
// for failure messages.
struct Answer {
    long status;
    Json::Value envelope;
    std::string body;
};

class ApiServerRouting : public ::testing::Test {
protected:
    // Static so the member initializer can call it before the fixture exists; the rig runs the
    // test host instead of the production server.
    static ApiServerRig::Options hostOptions() {
        ApiServerRig::Options options;
        options.program = "tests/apiserver_testhost";
        return options;
    }

    // The rig is only built here; it is started in SetUp, after the board files it reads at
    // start-up have been written.
    ApiServerRouting() : rig(hostOptions()) {}

    void SetUp() override {
        // "missing" is listed but no controller is made for it.
        writeBoardFile("/etc/api/manifest.json", R"({"controllers": ["items", "echo", "as", "missing"]})");
        // Admin and user may do everything on items, while guest may do nothing on items; the "as"
        // test relies on exactly this difference.
        writeBoardFile("/etc/api/permissions-admin.json", role("admin", "[true, true, true, true, true]"));
        writeBoardFile("/etc/api/permissions-user.json", role("user", "[true, true, true, true, true]"));
        writeBoardFile("/etc/api/permissions-guest.json", role("guest", "[false, false, false, false, false]"));
        // The initial collection holds 249 elements, one below the capacity that
        // AddStopsAtTheCollectionLimit reaches with a single extra POST.
        Json::Value document(Json::objectValue);
        Json::Value& items = document["items"] = Json::Value(Json::arrayValue);
        while (items.size() < 249) {
            Json::Value element(Json::objectValue);
            // `size()` is read before `append`, so the ids run "e0" to "e248".
            element["id"] = "e" + std::to_string(items.size());
            items.append(element);
        }
        writeBoardFile("/var/config/testhost.json", document.toStyledString());
        // ASSERT in SetUp ends the test at once if the server does not come up, so no case runs
        // against a dead rig.
        ASSERT_TRUE(rig.start());
    }

    // Empty `sourceAddress`: the device itself, over the web server's local
    // socket. Another 127.x.y.z address: a caller over TCP, which logs in.
    Answer send(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& sourceAddress = "") {
        // An empty `sourceAddress` goes over the local socket; any other value goes through the
        // URL over TCP from that address.
        const ApiReply answer = sourceAddress.empty() ? localApiRequest(rig.localSocket(), method, path, body)
                                                      : apiRequest(method, rig.url(path), body, sourceAddress);
        return {answer.reply.status, answer.envelope, answer.reply.body};
    }

    ApiServerRig rig;
};

TEST_F(ApiServerRouting, RoutesByTheFirstPathElementAndItsVersion) {
    const Answer element = send("GET", "/api/items/e3");
    ASSERT_EQ(200, element.status) << element.body;
    EXPECT_EQ("e3", element.envelope["result"]["id"].asString());

    // `operation` and `routedPath` are what the echo controller reports back: the action chosen
    // from the method and the path below "/api/" with any version element and trailing slash
    // removed.
    struct Case {
        const char* method;
        const char* path;
        const char* operation;
        const char* routedPath;
        int version;
    } cases[] = {
        {"GET", "/api/echo/a/b/", "get", "echo/a/b", 1},
        {"GET", "/api/v2/echo/x", "get", "echo/x", 2},
        {"GET", "/api/echo/x?method=DELETE", "remove", "echo/x", 1},
        {"POST", "/api/v3/echo", "add", "echo", 3},
        {"DELETE", "/api/echo/y", "remove", "echo/y", 1},
    };
    // In the cases, a "?method=DELETE" query overrides GET as "remove", POST maps to "add", and a
    // "vN" element sets the version, which is 1 when absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Answer answer = send(c.method, c.path);
        ASSERT_EQ(200, answer.status) << answer.body;
        const Json::Value& result = answer.envelope["result"];
        EXPECT_EQ(c.operation, result["operation"].asString());
        EXPECT_EQ(c.routedPath, result["path"].asString());
        EXPECT_EQ(c.version, result["version"].asInt());
    }

    // "missing" is in the manifest but has no controller, and "/api" names none at all; both get
    // the same 404 as an unknown name.
    for (const char* path : {"/api/nothing/here", "/api/missing", "/api"}) {
        const Answer unknown = send("GET", path);
        EXPECT_EQ(404, unknown.status) << path;
        EXPECT_EQ("route not found", unknown.envelope["error"].asString());
    }
}

TEST_F(ApiServerRouting, RequestsThatReachNoControllerOrLookLikeThePolicy) {
    const std::string local;
    const std::string remote = "127.0.0.2";
    // `source` is a reference; it stays valid because `local` and `remote` outlive the case array.
    struct Case {
        const std::string& source;
        const char* path;
        long status;
        const char* error;
    } cases[] = {
        // The policy is served without login, even before commissioning
        // (this host has no policy controller, so the router answers);
        // look-alike paths are gated like any other.
        {remote, "/api/policy", 404, "route not found"},
        {remote, "/api/policy/?x=1", 404, "route not found"},
        {remote, "/api/policyanything", 409, "perform the 'commissioning'"},
        {remote, "/api/policy%2F..%2Fecho", 409, "perform the 'commissioning'"},
    };
    // Only the exact policy path, with or without a trailing slash or query, passes the
    // uncommissioned gate. "policyanything" and the encoded "%2F..%2F" path are treated as
    // ordinary routes and get 409.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.path);
        const Answer answer = send("GET", c.path, "", c.source);
        EXPECT_EQ(c.status, answer.status) << answer.body;
        EXPECT_EQ(c.error, answer.envelope["error"].asString());
        // A refused or unrouted request never carries a "result" member next to its error.
        EXPECT_FALSE(answer.envelope.isMember("result")) << answer.body;
    }
}

// The body is read and checked before the router looks for a controller:
// a malformed one is refused as such wherever it was sent.
TEST_F(ApiServerRouting, MalformedJsonBodyIsRefusedAlsoOnARouteNoControllerTakes) {
    // The three paths are one with a controller, one unknown name, and one listed without a
    // controller; all three must give the same parse error.
    for (const char* path : {"/api/items", "/api/nosuch", "/api/missing"}) {
        SCOPED_TRACE(path);
        // The log is snapshotted first so that the search below only looks at what this request
        // appended.
        const std::string before = readBoardFile("/var/log/api.log");
        const Answer answer = send("POST", path, "[1,2");
        EXPECT_EQ(400, answer.status) << answer.body;
        // `find` returning 0 means the error text begins with the parser prefix.
        EXPECT_EQ(0u, answer.envelope["error"].asString().find("json parser: ")) << answer.body;
        // The log is written behind the answer.
        const auto bodyReadLogged = [&before] {
            // Searching from `before.size()` ignores earlier requests' identical lines, so a match
            // proves this request's body was read.
            const std::string log = readBoardFile("/var/log/api.log");
            return log.find("[SESSION] count 4 total 4 v_mStdIn.size 1", before.size()) != std::string::npos;
        };
        // The answer can arrive before the log line is written, so the check polls for up to 30
        // seconds instead of reading once.
        EXPECT_TRUE(waitFor(bodyReadLogged, 30000)) << readBoardFile("/var/log/api.log").substr(before.size());
    }
    // A well-formed body to the same place meets the router's answer.
    const Answer unrouted = send("POST", "/api/nosuch", "[1,2]");
    // The same path with a well-formed body reaches the router's 404, which shows that the 400
    // above came from parsing and not from routing.
    EXPECT_EQ(404, unrouted.status) << unrouted.body;
    EXPECT_EQ("route not found", unrouted.envelope["error"].asString());
}

TEST_F(ApiServerRouting, DataQueryParameterReplacesTheBody) {
    // The "data" query value is the percent-encoded text of {"x":1}; when present it wins over the
    // request body, and without it the body is used.
    const Answer parsed = send("PUT", "/api/echo?data=%7B%22x%22%3A1%7D", R"({"y": 2})");
    ASSERT_EQ(200, parsed.status) << parsed.body;
    EXPECT_EQ(parseJsonBody(R"({"x": 1})"), parsed.envelope["result"]["data"]);
    EXPECT_EQ(parseJsonBody(R"({"y": 2})"), send("PUT", "/api/echo", R"({"y": 2})").envelope["result"]["data"]);

    const Answer bad = send("PUT", "/api/echo?data=%7Bbad", R"({"y": 2})");
    EXPECT_EQ(400, bad.status);
    // A "data" value that fails to parse gives 400, even though the body itself is valid JSON.
    EXPECT_EQ(0u, bad.envelope["error"].asString().find("Error parsing URL JSON data [")) << bad.body;
}

TEST_F(ApiServerRouting, FieldsAskSeveralControllers) {
    const Answer read = send("GET", "/api?fields=echo/a,items/e0,nothing");
    ASSERT_EQ(200, read.status) << read.body;
    const Json::Value& result = read.envelope["result"];
    // Each result key is the field with '/' replaced by '_'; for example, "echo/a" becomes
    // "echo_a".
    EXPECT_EQ("echo/a", result["echo_a"]["path"].asString());
    EXPECT_EQ("e0", result["items_e0"]["id"].asString());
    // A field no controller takes still appears, with a null value.
    EXPECT_TRUE(result.isMember("nothing"));
    EXPECT_TRUE(result["nothing"].isNull());

    // A read whose fields reach no controller is still a success of nulls;
    // a change that reaches none changed nothing.
    for (const auto& c : {std::make_pair("/api/?fields=a,b", R"({"a": null, "b": null})"),
                          std::make_pair("/api?fields=", R"({"": null})")}) {
        // The second case's "fields=" yields a single field named "", which gives one null member
        // under an empty key.
        const Answer none = send("GET", c.first);
        EXPECT_EQ(200, none.status) << none.body;
        EXPECT_EQ(parseJsonBody(c.second), none.envelope["result"]) << none.body;
    }
    const Answer noChange = send("PUT", "/api/?fields=a,b", R"({"id": 5})");
    // Unlike a read, a PUT whose fields reach no controller is answered as unrouted.
    EXPECT_EQ(404, noChange.status) << noChange.body;
    EXPECT_EQ("route not found", noChange.envelope["error"].asString());

    // With a controller named, "fields" is an ordinary parameter.
    EXPECT_EQ("echo", send("GET", "/api/echo?fields=items").envelope["result"]["path"].asString());

    // A change whose fields all succeed answers each field's result, as a
    // read does.
    const Answer done = send("PUT", "/api?fields=echo/x,echo/y", R"({"id": 5})");
    // "echo/x" and "echo/y" both take the PUT, so the whole request succeeds and each key carries
    // that field's own result.
    ASSERT_EQ(200, done.status) << done.body;
    EXPECT_EQ("echo/x", done.envelope["result"]["echo_x"]["path"].asString()) << done.body;
    EXPECT_EQ(5, done.envelope["result"]["echo_y"]["data"]["id"].asInt()) << done.body;

    // A change fails when one field failed, and says which.
    const Answer change = send("PUT", "/api?fields=echo/x,items/e0", R"({"id": 5})");
    // The error lists the failed field's key and the offending member; the per-field statuses
    // below show that the successful field is still reported.
    EXPECT_EQ(400, change.status) << change.body;
    EXPECT_EQ(0u, change.envelope["error"].asString().find("Fields failed: [items_e0] [id]")) << change.body;
    EXPECT_EQ("success", change.envelope["result"]["echo_x"]["status"].asString());
    EXPECT_EQ("fail", change.envelope["result"]["items_e0"]["status"].asString());
    // The items element keeps its id after the refused change.
    EXPECT_EQ("e0", send("GET", "/api/items/e0").envelope["result"]["id"].asString());
}

TEST_F(ApiServerRouting, RoleFilesDecideForCallersThatAreNotInternal) {
    // The "as" controller checks the request against the role named in the path; guest's all-false
    // items flags give 403.
    const Answer refused = send("GET", "/api/as/guest/items/e1");
    EXPECT_EQ(403, refused.status);
    EXPECT_EQ("Request not permitted for [guest] role.", refused.envelope["error"].asString());

    const Answer permitted = send("GET", "/api/as/user/items/e1");
    EXPECT_EQ(200, permitted.status) << permitted.body;
    EXPECT_EQ("e1", permitted.envelope["result"]["id"].asString());
}

TEST_F(ApiServerRouting, AddStopsAtTheCollectionLimit) {
    // The 250th element is accepted; the 251st gets 405 and the collection stays at 250, with the
    // accepted one last at index 249.
    EXPECT_EQ(200, send("POST", "/api/items", R"({"id": "last"})").status);
    const Answer full = send("POST", "/api/items", R"({"id": "more"})");
    EXPECT_EQ(405, full.status);
    EXPECT_EQ("Can not add model [item] to collection [items] because collection is at maximum capacity",
              full.envelope["error"].asString());
    const Answer items = send("GET", "/api/items");
    EXPECT_EQ(250u, items.envelope["result"].size());
    EXPECT_EQ("last", items.envelope["result"][249]["id"].asString());
}

TEST_F(ApiServerRouting, BodiesOfTheWrongTypeAreRefusedAndServingGoesOn) {
    // Both add and update refuse bodies that are not JSON objects, whether the target id exists
    // ("e1") or not ("unknown").
    const Answer array = send("POST", "/api/items", "[1, 2]");
    EXPECT_EQ(400, array.status);
    EXPECT_EQ("Can not add model [item] to collection [items]: the data is not a JSON object",
              array.envelope["error"].asString());
    EXPECT_EQ(400, send("PUT", "/api/items/unknown", "[1]").status);
    EXPECT_EQ(400, send("PUT", "/api/items/e1", R"("text")").status);

    const Answer items = send("GET", "/api/items");
    // The server still answers after the refusals, and the count stays at 249, so none of them
    // added an element; the server's output is shown if the request fails.
    ASSERT_EQ(200, items.status) << rig.apiserver()->output();
    EXPECT_EQ(249u, items.envelope["result"].size());
}

}  // namespace ApiServerRoutingCases
}  // namespace
