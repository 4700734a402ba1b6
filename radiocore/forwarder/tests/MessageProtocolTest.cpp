/*
 * Exercises MessageProtocol on raw datagrams laid out as version, two token bytes, message
 * identifier, the 8-byte gateway EUI and then JSON text. The fixture binds four sockets to free
 * loopback ports and installs two of them as the server's upstream and downstream sockets. Every
 * acknowledgement or PULL_RESP the code sends can then be read back on a forwarder socket and its
 * source port compared. parse builds a MessageProtocol as if the forwarder sent the bytes and runs
 * ParseMessage, turning a SyntaxError into its text. nextDatagram then collects whatever reply
 * arrived.
 */
#include "Forwarder/MessageProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ForwarderTestSupport.h"
#include "Util/Clock.h"
#include "Util/UdpSocket.h"

using namespace ForwarderTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Read most significant byte first, as the view test at the end shows, these bytes give
// GATEWAY_EUI. The registry check in the first test and the "GW:00-80-00-00-00-a0-12-34" log lines
// depend on that.
constexpr uint8_t EUI_BYTES[8] = {0x00, 0x80, 0x00, 0x00, 0x00, 0xa0, 0x12, 0x34};

// version, token 0xab 0xcd, identifier, the gateway EUI, then `json`.
Bytes datagram(uint8_t version, uint8_t identifier, const std::string& json = "") {
    // The header is JSON_OFFSET bytes long, 12 in the case names below: 4 bytes of version, token
    // and identifier plus the 8-byte EUI. With an empty json the datagram is the bare header.
    Bytes bytes(MessageProtocol::JSON_OFFSET + json.size());
    bytes[0] = version;
    bytes[1] = 0xab;
    bytes[2] = 0xcd;
    bytes[3] = identifier;
    std::copy(EUI_BYTES, EUI_BYTES + 8, bytes.begin() + 4);
    std::copy(json.begin(), json.end(), bytes.begin() + MessageProtocol::JSON_OFFSET);
    return bytes;
}

// Used here only to shorten a datagram, cutting into the EUI or the header to reach the length
// checks.
Bytes truncated(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// The server's two sockets and a packet forwarder on loopback ports.
class MessageProtocolTest : public ::testing::Test {
protected:
    LinksScope scope;
    UdpSocket upstream;
    UdpSocket downstream;
    UdpSocket forwarder;
    UdpSocket secondForwarder;

    void SetUp() override {
        // Port 0 lets the system pick a free port, so sockets never clash. An ASSERT failing
        // inside the loop ends SetUp at that socket.
        for (UdpSocket* socket : {&upstream, &downstream, &forwarder, &secondForwarder})
            ASSERT_TRUE(socket->bind(0, false, UdpSocket::LOOPBACK)) << socket->lastError().text;
        // Pointing forwarderLinks at these two sockets makes the code under test send its replies
        // from them, which is how the tests tell which socket answered.
        forwarderLinks().upstreamSocket = &upstream;
        forwarderLinks().downstreamSocket = &downstream;
    }

    // Replies go back to the peer address, so giving a message this socket's port makes them
    // arrive on that socket.
    sockaddr_in forwarderAddress(const UdpSocket& socket) const { return loopback(socket.localPort()); }

    // Parses `bytes` as sent by the forwarder; the syntax error text, or ""
    // when the datagram was accepted.
    std::string parse(const Bytes& bytes, const UdpSocket* sender = nullptr) {
        // With no sender, the datagram appears to come from forwarder.
        MessageProtocol message(bytes.data(), bytes.data() + bytes.size(),
                                forwarderAddress(sender != nullptr ? *sender : forwarder), monotonicMs());
        try {
            ParseMessage(message);
        } catch (const MessageProtocol::SyntaxError& error) {
            // The exception must carry the address of this very message object.
            EXPECT_EQ(error.message, &message);
            return error.text;
        }
        // An empty result only says no SyntaxError was thrown; whether a reply went out is checked
        // separately with nextDatagram.
        return "";
    }

    // The next datagram that reaches `socket`, with the port it came from;
    // empty when none arrives within the receive timeout.
    Bytes nextDatagram(UdpSocket& socket, uint16_t* fromPort = nullptr) {
        uint8_t buffer[2048];
        sockaddr_in from{};
        ssize_t length = socket.receive(from, buffer, sizeof buffer);
        // A failed or timed-out receive gives an empty vector, which tests compare with {} to
        // prove nothing was sent.
        if (length < 0) return Bytes();
        if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
        return Bytes(buffer, buffer + length);
    }
};

}  // namespace

TEST_F(MessageProtocolTest, ChecksEachDatagramAndAcknowledgesFromTheRightSocket) {
    Bytes allOnes = datagram(2, MessageKind::PULL_DATA);
    // Overwrites the EUI, bytes 4 to 11, with 0xff.
    std::fill(allOnes.begin() + 4, allOnes.begin() + 12, 0xff);
    // The header plus only half an EUI, read as 01-02-03-04-00-00-00-00, which is answered; the
    // payload length check is what fails.
    Bytes pullDataWithoutEui = {2, 0xab, 0xcd, MessageKind::PULL_DATA, 0x01, 0x02, 0x03, 0x04};

    enum AckSocket { NONE, UPSTREAM, DOWNSTREAM };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
        Bytes ack;
        AckSocket ackFrom;
    };
    // Acknowledgements go out before the payload length is checked, so an 8-byte PUSH_DATA or
    // PULL_DATA is answered yet still fails. A 4-byte PULL_DATA gets no answer: its missing EUI
    // bytes read as zero, and an all-zero EUI is refused like an all-ones one. Acks echo version
    // and token and carry identifier 1 for PUSH_DATA, 4 for PULL_DATA. TX_ACK gets none, and the
    // identifiers the server itself sends are refused.
    const std::vector<Case> cases = {
        {"empty datagram", {}, "Packet too short", {}, NONE},
        {"3 bytes", {2, 0xab, 0xcd}, "Packet too short", {}, NONE},
        {"version 3", datagram(3, MessageKind::PUSH_DATA, "{}"), "Incorrect version", {}, NONE},
        {"version 0", datagram(0, MessageKind::PULL_DATA), "Incorrect version", {}, NONE},
        {"PUSH_DATA v2 of 12 bytes", datagram(2, MessageKind::PUSH_DATA), "", {2, 0xab, 0xcd, 1}, UPSTREAM},
        {"PUSH_DATA v1 with JSON", datagram(1, MessageKind::PUSH_DATA, "{}"), "", {1, 0xab, 0xcd, 1}, UPSTREAM},
        {"PUSH_DATA of 8 bytes", Bytes{1, 0xab, 0xcd, 0, 1, 2, 3, 4},
         "Negative length payload", {1, 0xab, 0xcd, 1}, UPSTREAM},
        {"PULL_DATA v1", datagram(1, MessageKind::PULL_DATA), "", {1, 0xab, 0xcd, 4}, DOWNSTREAM},
        {"PULL_DATA of 8 bytes", pullDataWithoutEui, "Negative length payload", {2, 0xab, 0xcd, 4}, DOWNSTREAM},
        {"PULL_DATA of 4 bytes", truncated(datagram(2, MessageKind::PULL_DATA), 4),
         "Invalid gateway address 00-00-00-00-00-00-00-00 from 127.0.0.1", {}, NONE},
        {"EUI all ones", allOnes, "Invalid gateway address ff-ff-ff-ff-ff-ff-ff-ff from 127.0.0.1", {}, NONE},
        {"TX_ACK of 12 bytes", datagram(2, MessageKind::TX_ACK), "", {}, NONE},
        {"TX_ACK of 11 bytes", truncated(datagram(2, MessageKind::TX_ACK), 11), "Negative length payload", {}, NONE},
        {"PUSH_ACK received", datagram(2, MessageKind::PUSH_ACK), "Unexpected message type 0x1", {}, NONE},
        {"PULL_RESP received", datagram(2, MessageKind::PULL_RESP), "Unexpected message type 0x3", {}, NONE},
        {"PULL_ACK received", datagram(2, MessageKind::PULL_ACK), "Unexpected message type 0x4", {}, NONE},
        {"identifier 255", datagram(2, 255), "Unexpected message type 0xff", {}, NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.bytes), c.error) << c.name;
        uint16_t fromPort = 0;
        // For cases without an acknowledgement, this waits out the receive timeout and expects
        // nothing.
        EXPECT_EQ(nextDatagram(forwarder, &fromPort), c.ack) << c.name;
        if (c.ackFrom != NONE) {
            // The source port shows which server socket replied: PUSH_ACK leaves from upstream,
            // PULL_ACK from downstream.
            EXPECT_EQ(fromPort, (c.ackFrom == UPSTREAM ? upstream : downstream).localPort()) << c.name;
        }
    }
    // Only the complete PULL_DATA made the gateway known.
    ASSERT_EQ(scope.registry.gateways.size(), 1u);
    // EUI_BYTES decode to GATEWAY_EUI, so this entry is the one made by the version-1 PULL_DATA;
    // the 8-byte PULL_DATA failed after its ack and left none.
    EXPECT_EQ(scope.registry.gateways.begin()->first, GATEWAY_EUI);
}

TEST_F(MessageProtocolTest, PullResponseGoesWhereTheLastPullDataCameFrom) {
    const std::string txpk = R"({"txpk":{"imme":true}})";

    // PULL_DATA records the sender's address and the datagram's version on the gateway, and
    // sendMessage uses both.
    ASSERT_EQ(parse(datagram(2, MessageKind::PULL_DATA), &forwarder), "");
    ASSERT_FALSE(nextDatagram(forwarder).empty());  // PULL_ACK
    FakeGateway* gateway = scope.registry.find(GATEWAY_EUI);
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(gateway->version, 2);

    MessageProtocol::sendMessage(MessageKind::PULL_RESP, gateway->address, GATEWAY_EUI, txpk.data(), txpk.size());
    // A PULL_RESP header is only the recorded version, a zero token and identifier 3, followed
    // directly by the payload with no EUI.
    Bytes expected = {2, 0, 0, 3};
    expected.insert(expected.end(), txpk.begin(), txpk.end());
    uint16_t fromPort = 0;
    EXPECT_EQ(nextDatagram(forwarder, &fromPort), expected);
    // Downlinks leave through the downstream socket, the same one PULL_DATA is acknowledged from.
    EXPECT_EQ(fromPort, downstream.localPort());

    // The forwarder restarted on another port: downlinks follow it there.
    ASSERT_EQ(parse(datagram(1, MessageKind::PULL_DATA), &secondForwarder), "");
    ASSERT_FALSE(nextDatagram(secondForwarder).empty());
    // gateway->address now holds secondForwarder's port, because the second PULL_DATA overwrote
    // the entry.
    MessageProtocol::sendMessage(MessageKind::PULL_RESP, gateway->address, GATEWAY_EUI, txpk.data(), txpk.size());
    // The second PULL_DATA was version 1, so the response header now starts with 1.
    expected[0] = 1;
    EXPECT_EQ(nextDatagram(secondForwarder), expected);
    EXPECT_TRUE(nextDatagram(forwarder).empty());
    // Only the two PULL_RESP datagrams count in tx_pkts; the two PULL_ACKs sent by parse do not.
    EXPECT_EQ(networkStatistics().tx_pkts, 2u);
}

TEST_F(MessageProtocolTest, PullResponseLimitsItsPayload) {
    LogCapture log;
    const sockaddr_in to = forwarderAddress(forwarder);
    struct Case {
        std::size_t payloadLength;
        bool sent;
    };
    // A gateway never seen gets version 1.
    for (const Case& c : std::vector<Case>{{0, true}, {1500, true}, {1501, false}, {70000, false}}) {
        std::string payload(c.payloadLength, 'x');
        MessageProtocol::sendMessage(MessageKind::PULL_RESP, to, GATEWAY_EUI, payload.data(), payload.size());
        Bytes received = nextDatagram(forwarder);
        if (!c.sent) {
            EXPECT_TRUE(received.empty()) << c.payloadLength;
            continue;
        }
        // The datagram is the payload plus the 4-byte header, so 1500 bytes of payload arrive as
        // 1504.
        ASSERT_EQ(received.size(), c.payloadLength + 4) << c.payloadLength;
        EXPECT_EQ(Bytes(received.begin(), received.begin() + 4), (Bytes{1, 0, 0, 3}));
    }
    EXPECT_EQ(networkStatistics().tx_pkts, 2u);
    EXPECT_EQ(networkStatistics().pkts_dropped, 2u);
    EXPECT_TRUE(log.contains("Response packet dropped, payload of 1501 bytes"));
}

TEST_F(MessageProtocolTest, FailedPullResponseIsCountedAndLogged) {
    LogCapture log;
    // With the downstream socket closed the send fails, and it must count as dropped, not as sent.
    downstream.close();
    const std::string payload = "{}";
    MessageProtocol::sendMessage(MessageKind::PULL_RESP, forwarderAddress(forwarder), GATEWAY_EUI, payload.data(),
                                 payload.size());
    EXPECT_EQ(networkStatistics().pkts_dropped, 1u);
    EXPECT_EQ(networkStatistics().tx_pkts, 0u);
    EXPECT_TRUE(log.contains("Response packet dropped, socket send failed"));
}

TEST_F(MessageProtocolTest, TxAckLogsTheForwardersVerdict) {
    struct Case {
        Bytes bytes;
        std::string line;
    };
    // A TX_ACK without JSON text is logged as OK. Any JSON text is logged as an ERROR with the
    // text quoted, even one reporting error NONE.
    const std::vector<Case> cases = {
        {datagram(2, MessageKind::TX_ACK), "GW:00-80-00-00-00-a0-12-34|TX-ACK|OK"},
        {datagram(2, MessageKind::TX_ACK, R"({"txpk_ack":{"error":"NONE"}})"),
         R"(GW:00-80-00-00-00-a0-12-34|TX-ACK|ERROR: {"txpk_ack":{"error":"NONE"}})"},
        {datagram(2, MessageKind::TX_ACK, R"({"txpk_ack":{"error":"TOO_LATE"}})"),
         R"(TX-ACK|ERROR: {"txpk_ack":{"error":"TOO_LATE"}})"},
    };
    for (const Case& c : cases) {
        // A capture per case keeps one case's line from satisfying another.
        LogCapture log;
        EXPECT_EQ(parse(c.bytes), "");
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
    // TX_ACK never creates a gateway entry.
    EXPECT_TRUE(scope.registry.gateways.empty());
}

TEST_F(MessageProtocolTest, PushDataHandsItsJsonOnWithoutLearningTheAddress) {
    // list creates the entry; setting version 2 lets the test see that a version-1 PUSH_DATA does
    // not overwrite it.
    scope.registry.list(GATEWAY_EUI).version = 2;
    const std::string json =
        R"({"rxpk":[{"tmst":1000,"stat":1,"size":3,"rssi":-60,"chan":2,"freq":868.1,"rfch":0,)"
        R"("datr":"SF7BW125","codr":"4/5","modu":"LORA","lsnr":9.5,"data":"AQID"}]})";
    ASSERT_EQ(parse(datagram(1, MessageKind::PUSH_DATA, json)), "");
    EXPECT_NE(packetForwarderLastSeen.load(), 0u);
    ASSERT_EQ(scope.packets.size(), 1u);
    EXPECT_EQ(scope.packets[0].gatewayEui, GATEWAY_EUI);
    // The packet carries the address the PUSH_DATA came from, even though the gateway's downlink
    // address is not updated from it.
    EXPECT_EQ(ntohs(scope.packets[0].gatewayAddress.sin_port), forwarder.localPort());
    // PUSH_DATA leaves the recorded version and downlink address alone.
    EXPECT_EQ(scope.registry.find(GATEWAY_EUI)->version, 2);
    EXPECT_EQ(scope.registry.find(GATEWAY_EUI)->address.sin_port, 0);
}

TEST_F(MessageProtocolTest, PushDataOfTwelveBytesCarriesAnEmptyText) {
    LogCapture log;
    // A bare 12-byte PUSH_DATA is acknowledged and accepted by ParseMessage. The empty text then
    // fails JSON parsing, which is only logged.
    EXPECT_EQ(parse(datagram(2, MessageKind::PUSH_DATA)), "");
    EXPECT_EQ(nextDatagram(forwarder), (Bytes{2, 0xab, 0xcd, 1}));
    EXPECT_TRUE(log.contains(" Unable parse text as JSON"));
}

TEST(MessageProtocolView, ReadsTheTextOnlyUpToTheDatagramsEndOrNul) {
    // Byte 14 is a NUL ending the text early, with 'x' and 'y' after it; EUI bytes 1 to 8 make the
    // byte order visible.
    const uint8_t bytes[] = {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, '{', '}', 0, 'x', 'y'};
    sockaddr_in from = loopback(1700);
    // jsonText stops at the first NUL or the datagram's end: the whole array gives "{}", 13 bytes
    // give "{", 12 give "".
    EXPECT_EQ(MessageProtocol(bytes, bytes + sizeof bytes, from, 0).jsonText(), "{}");
    EXPECT_EQ(MessageProtocol(bytes, bytes + 13, from, 0).jsonText(), "{");
    EXPECT_EQ(MessageProtocol(bytes, bytes + 12, from, 0).jsonText(), "");
    // EUI bytes 4 to 11, read most significant first, give 0x0102030405060708.
    EXPECT_EQ(MessageProtocol(bytes, bytes + 12, from, 0).gatewayEui(), 0x0102030405060708ull);
    // With only 6 bytes, the two EUI bytes present fill the top of the value and the missing six
    // read as zero.
    EXPECT_EQ(MessageProtocol(bytes, bytes + 6, from, 0).gatewayEui(), 0x0102000000000000ull);
    // peerText formats the sender's address and port, and works even on a datagram too short to
    // hold an EUI.
    EXPECT_EQ(MessageProtocol(bytes, bytes + 4, from, 0).peerText(), "127.0.0.1:1700");
}
