// The app-store client against a stand-in store on HTTPS: an answer belongs
// to the request that caused it, even when an earlier transfer ends late.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "HttpStandIn.h"
#include "TestRoot.h"
#include "controllers/apps/AppStoreInterface.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

using NRV::GWX::AppStoreInterface;

namespace {

const int EVENT_TIMEOUT_MS = 20000;

TEST(AppStoreClient, LoginTakesOnlyTheAnswerOfItsOwnTransfer) {
    const HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::root() + "/appstore-client-certs");
    std::string ca;
    ASSERT_TRUE(NRV::System::readFile(certificates.caFile, ca));
    NRV::Testing::writeBoardFile("/etc/ssl/certs/ca-certificates.crt", ca);
    HttpStandIn::Server store(certificates);
    AppStoreInterface& client = AppStoreInterface::instance();

    // A list not waited for whose answer, a token, comes late; the login
    // that follows is refused by the store.
    store.queueAnswers({{200, R"({"token": "late"})"}, {200, R"({"error": "wrong password"})"}});
    store.setAnswerDelay(1500);
    EXPECT_EQ(Json::Value(Json::arrayValue), client.listApps(store.url("/store/apps.json"), 0, 100, 0));
    ASSERT_TRUE(store.waitForRequests(1, EVENT_TIMEOUT_MS));
    store.setAnswerDelay(0);
    EXPECT_FALSE(client.login(store.url(""), "u@x.test", "pw"));
    ASSERT_EQ(2u, store.requestCount());
    EXPECT_EQ("/sessions/create.json?email=u%40x.test&password=pw", store.requests()[1].path);

    // A list that does not wait answers the latest transfer's data.
    store.answer(200, "[]");
    const Json::Value previous = client.listApps(store.url("/store/apps.json"), 0, 100, 0);
    EXPECT_EQ("wrong password", previous["error"].asString());
}

}  // namespace
