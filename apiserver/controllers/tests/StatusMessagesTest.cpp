// Status messages posted in process and the guard against outside writers.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/monitoring/Status.h"
#include "core/RuntimeDatabase.h"
#include "session/UserRole.h"

using NRV::GWX::StatusController;
using NRV::Testing::parseJson;

namespace {

// RuntimeDatabase is reached through instance(), so the status collection outlives each test; the
// fixture empties it before every test.
class StatusMessages : public ::testing::Test {
protected:
    void SetUp() override { messages() = Json::Value(Json::arrayValue); }

    // This is a reference into the live collection, so the tests see exactly what the controller
    // stored.
    static Json::Value& messages() {
        return NRV::GWX::RuntimeDatabase::instance().getOrCreateCollection("status", true);
    }

    // A browser's request: a logged-in administrator, not a local program.
    static Json::Value browserRequest() {
        // isipcuser false and an outside address make this a request the write guard refuses, even
        // though its permission is admin.
        return parseJson(R"({"version": 1, "session": {"user": "admin", "permission": "admin",
                              "address": "10.0.0.9", "isipcuser": false}})");
    }
};

// With replace set, posting a guid that is already stored removes its old message and appends the
// new one. The order becomes tunnelB then tunnelA, and the count stays at two. Each message
// carries guid, type, msg, a timestamp and __v 1.
TEST_F(StatusMessages, PostingTwiceWithReplaceLeavesOneFreshMessageAtTheEnd) {
    ASSERT_TRUE(StatusController::setStatusMessage("tunnelA", "INFO", "first", true));
    ASSERT_TRUE(StatusController::setStatusMessage("tunnelB", "ERROR", "other", true));
    ASSERT_EQ(2u, messages().size());
    const Json::Value first = messages()[0];
    EXPECT_EQ("tunnelA", first["guid"].asString());
    EXPECT_EQ("INFO", first["type"].asString());
    EXPECT_EQ("first", first["msg"].asString());
    EXPECT_FALSE(first["timestamp"].asString().empty());
    EXPECT_EQ(1, first["__v"].asInt());

    ASSERT_TRUE(StatusController::setStatusMessage("tunnelA", "ERROR", "again", true));
    ASSERT_EQ(2u, messages().size());
    EXPECT_EQ("tunnelB", messages()[0]["guid"].asString());
    EXPECT_EQ("tunnelA", messages()[1]["guid"].asString());
    EXPECT_EQ("again", messages()[1]["msg"].asString());
}

// The limits show in the cases: a 300-character text is stored and a 301-character one is not. The
// type must be INFO, WARNING or ERROR, in capitals.
TEST_F(StatusMessages, RefusedMessagesAreNotStored) {
    const struct {
        const char* type;
        std::size_t length;
        bool stored;
    } cases[] = {
        {"WARNING", 300, true},
        {"INFO", 301, false},
        {"info", 10, false},
        {"NOTICE", 10, false},
    };
    for (const auto& c : cases) {
        // SetUp is called by hand so each case counts from an empty collection.
        SetUp();
        EXPECT_EQ(c.stored, StatusController::setStatusMessage("app", c.type, std::string(c.length, 'm'), true))
            << c.type << " " << c.length;
        EXPECT_EQ(c.stored ? 1u : 0u, messages().size()) << c.type << " " << c.length;
    }
    StatusController controller;
    // internalAdminRequest gets past the write guard, so it is the type check that answers 400
    // with its list of options.
    const NRV::API::Response& response = controller.edit(
        NRV::API::UserRole::admin(), "status/app", parseJson(R"({"guid": "app", "type": "BAD", "msg": "x"})"),
        StatusController::internalAdminRequest());
    EXPECT_EQ(400, response.getCode());
    EXPECT_EQ("[type] is invalid. Options: [INFO, WARNING, ERROR]", response.getErrorText());
}

// Any timestamp in the body, on add or on edit, is replaced by the controller's own.
TEST_F(StatusMessages, TheControllerStampsEveryWriteOverTheCallersTimestamp) {
    StatusController controller;
    const Json::Value internal = StatusController::internalAdminRequest();
    ASSERT_TRUE(controller
                    .add(NRV::API::UserRole::admin(), "status",
                         parseJson(R"({"guid": "a", "type": "INFO", "msg": "x", "timestamp": "forged"})"), internal)
                    .isSuccess());
    EXPECT_NE("forged", messages()[0]["timestamp"].asString());
    ASSERT_TRUE(controller
                    .edit(NRV::API::UserRole::admin(), "status/a", parseJson(R"({"timestamp": "forged again"})"),
                          internal)
                    .isSuccess());
    EXPECT_NE("forged again", messages()[0]["timestamp"].asString());
}

// Reads and deletes are open to a browser request. Adds and edits through the controller answer
// 405 with a text naming the refused verb.
TEST_F(StatusMessages, OnlyInternalRequestsWriteButAnyoneMayReadAndDelete) {
    ASSERT_TRUE(StatusController::setStatusMessage("app", "INFO", "x", false));
    const Json::Value before = messages();
    StatusController controller;
    const NRV::API::Response& edit =
        controller.edit(NRV::API::UserRole::admin(), "status/app", parseJson(R"({"msg": "y"})"), browserRequest());
    EXPECT_EQ(405, edit.getCode());
    EXPECT_EQ("only internal processes can edit status messages", edit.getErrorText());
    const NRV::API::Response& add = controller.add(
        NRV::API::UserRole::admin(), "status", parseJson(R"({"guid": "b", "type": "INFO", "msg": "y"})"),
        browserRequest());
    EXPECT_EQ(405, add.getCode());
    EXPECT_EQ("only internal processes can add status messages", add.getErrorText());
    // Neither refused write changed the stored messages.
    EXPECT_EQ(before, messages());

    EXPECT_TRUE(controller.get(NRV::API::UserRole::admin(), "status/app", browserRequest()).isSuccess());
    EXPECT_TRUE(controller.remove(NRV::API::UserRole::admin(), "status/app", browserRequest()).isSuccess());
    EXPECT_EQ(0u, messages().size());
    // Once removed, a get of the same path no longer succeeds.
    EXPECT_FALSE(controller.get(NRV::API::UserRole::admin(), "status/app", browserRequest()).isSuccess());
    // Removing what is not there is harmless.
    StatusController::removeStatusMessage("app");
    EXPECT_EQ(0u, messages().size());
}

}  // namespace
