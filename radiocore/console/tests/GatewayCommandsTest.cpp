// The gateway list on the console and the removal of a gateway from the list
// and the database.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FamilyTestSupport.h"
#include "Lora/ChannelPlan.h"
#include "Lora/GatewayMemoryList.h"

namespace {

// The gateway's number and the text form the console prints for it, compared against list output.
constexpr uint64_t GATEWAY = 0x0080000000A00001ull;
const char* const GATEWAY_TEXT = "00-80-00-00-00-a0-00-01";

class GatewayCommandsTest : public FamilyTest::ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // The channel plan is a global: it is saved and cleared here so the tests run without one,
        // and restored in TearDown so later tests see it again.
        m_savedPlan = Lora::currentChannelPlan;
        Lora::currentChannelPlan = nullptr;
        // The test's own in-memory gateway list, made current so the console commands read it;
        // TearDown unhooks it before the base teardown.
        gateways = std::make_shared<GatewayMemoryList>(10, false);
        setCurrentGatewayList(gateways);
    }
    void TearDown() override {
        setCurrentGatewayList(nullptr);
        Lora::currentChannelPlan = m_savedPlan;
        ConsoleFixture::TearDown();
    }
    void addGateway() {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(40123);
        inet_aton("127.0.0.9", &from.sin_addr);
        gateways->updateGateway(GATEWAY, 2, &from);
    }

    std::shared_ptr<GatewayMemoryList> gateways;

private:
    Lora::ChannelPlan* m_savedPlan = nullptr;
};

// "gateway", "gateway list" and the plural "gateways list" all give the table; an empty table is
// just its header, with "Last Seen" at column 60.
TEST_F(GatewayCommandsTest, ListShowsEachGatewayAsTableLineOrJsonObject) {
    const std::string empty = run("gateway");
    EXPECT_EQ(empty, run("gateway list"));
    EXPECT_EQ(empty.find("Last Seen"), 60u);
    EXPECT_EQ(empty.back(), '\n');
    EXPECT_EQ(run("gateway list json"), "[]\r\n");

    addGateway();
    const std::string table = run("gateways list");
    // Skips the header line to reach the gateway's own row.
    const std::string line = table.substr(table.find('\n') + 1);
    EXPECT_EQ(line.rfind(std::string(GATEWAY_TEXT) + "  127.0.0.9        40123    2        ", 0), 0u) << line;

    const Json::Value list = runJson("gateway list json");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["gweui"].asString(), GATEWAY_TEXT);
    EXPECT_EQ(list[0]["ip_addr"].asString(), "127.0.0.9");
    EXPECT_EQ(list[0]["ip_port"].asInt(), 40123);
    EXPECT_EQ(list[0]["version"].asInt(), 2);
    // The JSON object carries the per-channel members such as rx_ch_hbw_2 but no duty_cycle
    // member.
    EXPECT_TRUE(list[0].isMember("rx_ch_hbw_2"));
    EXPECT_FALSE(list[0].isMember("duty_cycle"));
}

TEST_F(GatewayCommandsTest, DeleteTakesTheGatewayOutOfListAndDatabaseOnce) {
    addGateway();
    // Held before the delete to show that removal only drops the list's reference.
    const std::shared_ptr<Gateway> held = gateways->findGateway(GATEWAY);
    EXPECT_EQ(runJson(std::string("gateway delete ") + GATEWAY_TEXT)["status"].asString(), "success");
    EXPECT_EQ(gateways->findGateway(GATEWAY), nullptr);
    EXPECT_EQ(value("SELECT COUNT(*) FROM gateways;"), "0");
    // A thread that still holds the gateway keeps a valid object.
    EXPECT_EQ(held->eui(), GATEWAY);

    // A second delete of the same gateway fails with a not-found message naming it.
    EXPECT_EQ(runJson(std::string("gateway delete ") + GATEWAY_TEXT)["message"].asString(),
              std::string("Gateway ") + GATEWAY_TEXT + " not found");
    EXPECT_EQ(run("gateway delete"), "usage: gateways delete <GW-EUI>\n");
    // An unknown subcommand is a syntax error, not a usage message.
    EXPECT_TRUE(FamilyTest::isSyntaxError(run("gateway stats")));
}

}  // namespace
