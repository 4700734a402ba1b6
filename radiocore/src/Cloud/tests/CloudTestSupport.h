/*
 * Shared fixture for the cloud tests. SetUp binds a loopback UDP socket on a free port and points
 * kelpPort at it. It also sets a 120 check-in interval and a fixed identity, then connects the
 * cloud client. Tests read what was sent with nextDatagram or nextRequest. TearDown resets the
 * threads, sender, queues, lists, policy, identity and config, so no state reaches the next test.
 */
#pragma once
// A UDP socket in the place of the cloud relay, and the gateway identity the
// requests carry.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>

#include "Cloud/CloudClient.h"
#include "Device/ProfileLists.h"
#include "Lora/EventQueue.h"
#include "Lora/JoinRequestFilter.h"
#include "Lora/MacLinks.h"
#include "Process/ProcessIdentity.h"
#include "Process/RecordLists.h"
#include "Process/StopFlag.h"
#include "Process/ThreadTable.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"

namespace CloudTest {

// Text that does not parse fails the current test, showing the reader's errors and the text, and
// whatever was read is returned.
inline Json::Value parse(const std::string& text) {
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors << "\n" << text;
    return value;
}

class RelayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free loopback port, which is then written into the config.
        ASSERT_TRUE(relay.bind(0, false, UdpSocket::LOOPBACK));
        Json::Value& config = networkServerConfig();
        config = Json::Value(Json::objectValue);
        config["udp"]["kelpPort"] = relay.localPort();
        config["network"]["kelpCheckinInterval"] = 120;
        ProcessIdentity& identity = processIdentity();
        identity.gatewaySerial = "SN-0042";
        identity.gatewayVendorId = "NRV";
        identity.gatewayProductId = "GW-3";
        identity.firmwareVersion = "5.3.1";
        identity.cardEui = 0x0011223344556677ull;
        // MacLinks keeps its own copy of the serial, so it is set and cleared alongside the
        // identity.
        macLinks().gatewaySerial = identity.gatewaySerial;
        connectCloudClient();
    }

    void TearDown() override {
        // Threads are stopped and waited for first, so none is running while the socket, queue and
        // lists are reset.
        requestProcessStop();
        EXPECT_TRUE(waitForThreadsToEnd(10000));
        StopFlagTesting::clear();
        KelpSender::closeSocket();
        KelpSender::clearQueue();
        while (!mqttSendQueue().takeFront().isNull()) {
        }
        clearLists();
        resetJoinRequestFilterPolicy();
        processIdentity() = ProcessIdentity();
        macLinks().gatewaySerial.clear();
        macLinks().sendCloudRequest = nullptr;
        networkServerConfig() = Json::Value(Json::objectValue);
    }

    static void clearLists() {
        // A generic lambda, since the four lists differ in type but each offers mutex() and
        // list().
        auto clear = [](auto& list) {
            std::lock_guard<std::mutex> guard(list.mutex());
            list.list().clear();
        };
        clear(deviceProfileList());
        clear(networkProfileList());
        clear(applicationNetworkList());
        clear(adrPolicyList());
    }

    // The next datagram the relay port received ("" after about 5 s).
    std::string nextDatagram() {
        // Large enough for the 60002-byte datagram of the size test.
        std::string buffer(70000, '\0');
        sockaddr_in from{};
        for (int attempt = 0; attempt < 50; ++attempt) {
            const ssize_t length = relay.receive(from, &buffer[0], buffer.size());
            if (length >= 0) return buffer.substr(0, static_cast<std::size_t>(length));
        }
        return std::string();
    }
    Json::Value nextRequest() { return parse(nextDatagram()); }

    // Sends a marker at once: everything sent before it has arrived when it
    // does, so what did not arrive was not sent.
    void expectNothingBeforeMarker() {
        ASSERT_TRUE(KelpSender::sendNow("{\"marker\":true}"));
        EXPECT_EQ("{\"marker\":true}", nextDatagram());
    }

    UdpSocket relay;
};

}  // namespace CloudTest
