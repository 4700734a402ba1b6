/*
 * Exercises Router::dispatch with two stub controllers registered as system and lora. It covers
 * how a path is normalised and routed to a controller's get, edit, add or remove, the 404 and
 * fallback for unknown routes, and the registration and lifetime of controller handles. It also
 * covers the data query parameter and the fields parameter, which fans one request out to several
 * controllers and merges their answers. StubController answers each call from its result or
 * failureCode and records every call, so tests check both what the caller got and what each
 * controller saw. The fixture keeps raw pointers to the stubs while the router owns them.
 */
#include "session/Router.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestJson.h"
#include "core/Exception.h"
#include "core/JsonDatabase.h"
#include "core/ModelFactory.h"

using NRV::API::Controller;
using NRV::API::Database;
using NRV::API::Model;
using NRV::API::ModelFactory;
using NRV::API::Response;
using NRV::API::Router;
using NRV::API::UserRole;

namespace {

using TestJson::parseJson;

// One call a stub received: the operation name, the path it was given and, for edit and add, the
// data.
struct Call {
    std::string operation;
    std::string path;
    Json::Value data;
};

// Factory that makes no model for any name.
class NoModels : public ModelFactory {
public:
    Model* create(const std::string&) override { return nullptr; }
};

// Answers every operation with its result (or its failure) and records the
// calls it got.
class StubController : public Controller {
public:
    // Passes an empty second argument and false to Controller. destroyed, when given, is set true
    // by the destructor, so a test can see when the last handle lets go.
    StubController(const std::string& name, const Json::Value& result, bool* destroyed = nullptr)
        : Controller(name, "", false), result(result), m_database("/var/config/router-test.json"),
          m_destroyed(destroyed) {}
    ~StubController() override {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }

    // Result given on success; tests change it between dispatches.
    Json::Value result;
    // Zero means succeed; any other value becomes the code of the failure.
    uint32_t failureCode = 0;
    std::vector<Call> calls;

protected:
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    ModelFactory& getModelFactory() override { return m_factory; }
    // Every operation goes through answer, with no data for get and remove.
    bool doGet(const std::string& path, const Json::Value&) override { return answer("get", path, Json::Value()); }
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value&) override {
        return answer("edit", path, data);
    }
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value&) override {
        return answer("add", path, data);
    }
    bool doRemove(const std::string& path, const Json::Value&) override { return answer("remove", path, Json::Value()); }

private:
    // Records the call first, so a failing call is still counted. It then sets the controller's
    // own response, either a failure named after the controller, such as "lora failed", or a
    // success holding result. The bool return reports which.
    bool answer(const std::string& operation, const std::string& path, const Json::Value& data) {
        calls.push_back({operation, path, data});
        if (failureCode != 0) {
            response.setError(getName() + " failed", failureCode);
            return false;
        }
        response.setSuccess();
        response.setResult(result);
        return true;
    }

    // Both database accessors return this one database at a fixed path.
    NRV::API::JsonDatabase m_database;
    NoModels m_factory;
    bool* m_destroyed;
};

class RouterTest : public ::testing::Test {
protected:
    // Each controller is registered under the name it was built with, and the ControllerHandle
    // takes ownership of the raw pointer.
    RouterTest()
        : system(new StubController("system", parseJson(R"({"hostname": "gw"})"))),
          lora(new StubController("lora", parseJson(R"({"network": "private"})"))) {
        router.addController("system", Router::ControllerHandle(system));
        router.addController("lora", Router::ControllerHandle(lora));
    }

    // Every dispatch runs as admin; request holds the query parameters as JSON and data holds the
    // body.
    Response dispatch(uint8_t method, const std::string& path, const std::string& request,
                      const Json::Value& data = Json::Value()) {
        return router.dispatch(UserRole::admin(), method, path, data, parseJson(request));
    }

    // Owned by the router, which outlives every use in a test.
    StubController* system;
    StubController* lora;
    Router router;
};

// Method codes 0 to 3 map to get, edit, add and remove. Leading, trailing and doubled slashes and
// the query part are stripped. The first element picks the controller, which still gets the whole
// remaining path, so "/system/hostname/" reaches system as "system/hostname".
TEST_F(RouterTest, RoutesByTheFirstElementOfTheNormalisedPath) {
    struct Case {
        const char* path;
        uint8_t method;
        const char* controller;
        const char* operation;
        const char* routedPath;
    } cases[] = {
        {"/system/hostname/", 0, "system", "get", "system/hostname"},
        {"system/hostname?x=1", 0, "system", "get", "system/hostname"},
        {"//lora", 1, "lora", "edit", "lora"},
        {"/lora/network", 2, "lora", "add", "lora/network"},
        {"/system/", 3, "system", "remove", "system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        system->calls.clear();
        lora->calls.clear();
        // dispatch returns by value; binding the result to a const reference extends the
        // temporary's life to the end of the loop body.
        const Response& answer = dispatch(c.method, c.path, "{}");
        EXPECT_EQ(200, answer.getCode());
        StubController* routed = std::string(c.controller) == "system" ? system : lora;
        ASSERT_EQ(1u, routed->calls.size());
        EXPECT_EQ(c.operation, routed->calls[0].operation);
        EXPECT_EQ(c.routedPath, routed->calls[0].path);
        EXPECT_EQ(routed->result, answer.getResult());
    }
}

// With no controller under the empty name, an unknown first element, an empty path and a bare
// query all give a 404 with no result.
TEST_F(RouterTest, UnknownRoutesFallToTheDefaultControllerOr404) {
    struct Case {
        uint8_t method;
        const char* path;
        const char* request;
    } cases[] = {
        {0, "/nothing/here", "{}"},
        {0, "", "{}"},
        {0, "/?fields", "{}"},
        // A change of which no field reaches a controller changed nothing.
        {1, "/", R"({"fields": "a,b"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.request);
        const Response& answer = dispatch(c.method, c.path, c.request);
        EXPECT_EQ(404, answer.getCode());
        EXPECT_EQ("route not found", answer.getErrorText());
        EXPECT_FALSE(answer.hasResult());
    }
    // A controller registered under the empty name catches what no named one takes and gets the
    // full normalised path. For fields, its result fills every key, and a slash in a field name
    // becomes an underscore in the key, so b/c is answered as b_c.
    StubController* fallback = new StubController("fallback", Json::Value("default"));
    ASSERT_TRUE(router.addController("", Router::ControllerHandle(fallback)));
    const Response& answer = dispatch(0, "/nothing/here", "{}");
    EXPECT_EQ(200, answer.getCode());
    EXPECT_EQ("nothing/here", fallback->calls.at(0).path);
    EXPECT_EQ(200, dispatch(0, "", "{}").getCode());
    const Response& fields = dispatch(0, "/", R"({"fields": "a,b/c"})");
    EXPECT_EQ(200, fields.getCode());
    EXPECT_EQ(parseJson(R"({"a": "default", "b_c": "default"})"), fields.getResult());
}

// addController returns false for a taken name and keeps no reference. The refused stub dies with
// its only handle, while the first registration keeps answering.
TEST_F(RouterTest, ASecondRegistrationOfANameIsRefused) {
    bool destroyed = false;
    {
        Router::ControllerHandle second(new StubController("system", Json::Value("second"), &destroyed));
        EXPECT_FALSE(router.addController("system", second));
        EXPECT_EQ(1, second.useCount());
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(system, router.findController("system").get());
    EXPECT_EQ(system->result, dispatch(0, "/system", "{}").getResult());
}

// The answer is handed over, not shared: a later request leaves an earlier
// answer whole, and the controller keeps a consistent (reset) response of
// its own.
TEST_F(RouterTest, AnAnswerIsTheCallersOwn) {
    const Json::Value first = parseJson(R"({"devices": [{"name": "one"}, {"name": "two"}]})");
    system->result = first;
    const Response earlier = dispatch(0, "/system", "{}");
    // After the dispatch the controller's own response is back to the fresh envelope, with code
    // 501 and status unknown, so nothing from the answer stays with it.
    EXPECT_EQ(501, system->getResponse().getCode());
    EXPECT_EQ(parseJson(R"({"status": "unknown", "code": 501, "error": "unknown"})"),
              static_cast<const Json::Value&>(system->getResponse()));

    system->result = Json::Value("second");
    // The second dispatch must leave the earlier answer alone; earlier still equals a success
    // holding the first result.
    const Response later = dispatch(0, "/system", "{}");
    Response expected;
    expected.setSuccess();
    expected.setResult(first);
    EXPECT_EQ(200, earlier.getCode());
    EXPECT_TRUE(earlier.isSuccess());
    EXPECT_EQ(static_cast<const Json::Value&>(expected), static_cast<const Json::Value&>(earlier));
    EXPECT_EQ(Json::Value("second"), later.getResult());
    // A fields read of a single key takes the controller's current result.
    EXPECT_EQ(parseJson(R"({"system": "second"})"), dispatch(0, "/", R"({"fields": "system"})").getResult());
}

// useCount counts the handles sharing the controller: 2 while the inner router also holds it, and
// 1 after that router is destroyed. release drops the last handle and destroys the stub.
TEST_F(RouterTest, RegisteredControllersLiveAsLongAsAnyHolder) {
    bool destroyed = false;
    Router::ControllerHandle stored(new StubController("shared", Json::Value(), &destroyed));
    {
        Router other;
        ASSERT_TRUE(other.addController("shared", stored));
        EXPECT_EQ(2, stored.useCount());
    }
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(1, stored.useCount());
    stored.release();
    EXPECT_TRUE(destroyed);
}

// A string data query parameter is parsed as JSON and replaces the body the controller would get;
// without it the body goes through. A data value that fails to parse, or is not a string, ends in
// 400 before any controller is called. The error check only tests the message's prefix, as find
// must return 0.
TEST_F(RouterTest, DataQueryParameterReplacesTheRequestData) {
    const Json::Value body = parseJson(R"({"from": "body"})");
    struct Case {
        const char* request;
        int code;
        const char* data;
        const char* error;
    } cases[] = {
        {R"({"data": "{\"x\": 1}"})", 200, R"({"x": 1})", ""},
        {R"({"data": "5"})", 200, "5", ""},
        {"{}", 200, R"({"from": "body"})", ""},
        {R"({"data": "{bad"})", 400, "null", "Error parsing URL JSON data ["},
        {R"({"data": 5})", 400, "null", "URL Parameter [data] is not a string and can not be parsed into JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        system->calls.clear();
        const Response& answer = dispatch(1, "/system", c.request, body);
        EXPECT_EQ(c.code, answer.getCode());
        if (c.code == 200) {
            ASSERT_EQ(1u, system->calls.size());
            EXPECT_EQ(parseJson(c.data), system->calls[0].data);
        } else {
            EXPECT_TRUE(system->calls.empty());
            EXPECT_EQ(0u, answer.getErrorText().find(c.error)) << answer.getErrorText();
        }
    }
}

// Routed at the root path, fields is a comma list. Each item is dispatched as its own path, and
// its result is stored under the item with slashes turned to underscores. So lora/network reaches
// lora as "lora/network" and lands under lora_network, and a field no controller takes is a null
// member.
TEST_F(RouterTest, FieldsOfAReadMergeEachResult) {
    const Response& answer = dispatch(0, "/", R"({"fields": "system,lora/network,nothing/here"})");
    EXPECT_EQ(200, answer.getCode());
    EXPECT_EQ(parseJson(R"({"system": {"hostname": "gw"}, "lora_network": {"network": "private"},
                             "nothing_here": null})"),
              answer.getResult());
    EXPECT_EQ("lora/network", lora->calls.at(0).path);

    // Fields that reach no controller are null members of a success, even
    // when none does.
    for (const auto& c : {std::make_pair(R"({"fields": "a,b/c"})", R"({"a": null, "b_c": null})"),
                          std::make_pair(R"({"fields": ""})", R"({"": null})")}) {
        // An empty fields text still yields one field, the empty name, which becomes a null member
        // keyed by "".
        const Response& none = dispatch(0, "/", c.first);
        EXPECT_EQ(200, none.getCode()) << c.first;
        EXPECT_EQ(parseJson(c.second), none.getResult()) << c.first;
    }

    // A failing field of a read shows only as a null member.
    lora->failureCode = 500;
    const Response& partial = dispatch(0, "", R"({"fields": "system,lora"})");
    EXPECT_EQ(200, partial.getCode());
    EXPECT_TRUE(partial.getResult()["lora"].isNull());

    // With a controller named, "fields" is an ordinary query parameter.
    system->calls.clear();
    EXPECT_EQ(system->result, dispatch(0, "/system", R"({"fields": "lora"})").getResult());
    EXPECT_EQ("system", system->calls.at(0).path);
}

// For edit, add and remove through fields, one failing field fails the whole answer with the code
// of the first failing field in list order. The error text lists each failure as [key] message,
// joined by a comma. In the last row lora fails with 409 before nothing gives 404, so the answer
// is 409.
TEST_F(RouterTest, FieldsOfAChangeFailWhenAnyFieldFailed) {
    struct Case {
        const char* name;
        uint8_t method;
        const char* fields;
        uint32_t loraFailure;
        int code;
        const char* error;
    } cases[] = {
        {"all fields succeed", 1, "system,lora", 0, 200, ""},
        {"one field fails", 1, "system,lora", 412, 412, "Fields failed: [lora] lora failed"},
        {"unknown field", 2, "system,nothing/here", 0, 404, "Fields failed: [nothing_here] route not found"},
        {"two fail, the first code wins", 3, "lora,nothing", 409, 409,
         "Fields failed: [lora] lora failed, [nothing] route not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lora->failureCode = c.loraFailure;
        // Every field gets the same body, {"x": 1}.
        const Response& answer = dispatch(c.method, "/", std::string(R"({"fields": ")") + c.fields + "\"}",
                                          parseJson(R"({"x": 1})"));
        EXPECT_EQ(c.code, answer.getCode());
        if (c.code != 200) {
            EXPECT_EQ(c.error, answer.getErrorText());
        }
        const Json::Value& results = answer.getResult();
        if (c.code == 200) {
            // As for a read, each key holds its field's result.
            EXPECT_EQ(parseJson(R"({"system": {"hostname": "gw"}, "lora": {"network": "private"}})"), results);
            continue;
        }
        // A failed change shows each field's whole answer, successful or not.
        for (const std::string& key : results.getMemberNames()) {
            EXPECT_TRUE(results[key]["code"].isInt()) << key;
            EXPECT_TRUE(results[key]["status"].isString()) << key;
        }
        // Even in a failed change, the system field still holds its successful result inside its
        // own envelope.
        if (std::string(c.fields).find("system") != std::string::npos) {
            EXPECT_EQ(system->result, results["system"]["result"]);
        }
    }
}

// A fields value that is not text is refused with 400 before any controller is called.
TEST_F(RouterTest, FieldsThatAreNotTextAreRefused) {
    const Response& answer = dispatch(0, "/", R"({"fields": ["system"]})");
    EXPECT_EQ(400, answer.getCode());
    EXPECT_TRUE(system->calls.empty());
}

// Method codes above 3 name no operation; the router throws NRV::API::Exception instead of
// answering.
TEST_F(RouterTest, MethodOutsideTheFourOperationsThrows) {
    try {
        dispatch(4, "/system", "{}");
        FAIL() << "no exception";
    } catch (const NRV::API::Exception& error) {
        EXPECT_STREQ("[ROUTER] Unreachable Path - doRequest", error.what());
    }
}

}  // namespace
