#pragma once
// The server's end of the packet-forwarder UDP datagram protocol (versions 1
// and 2).
//
// Datagram layout, multi-byte fields big-endian:
//   0      version     1 or 2
//   1..2   token       chosen by the forwarder, echoed in PUSH_ACK/PULL_ACK;
//                      0 in every PULL_RESP we send
//   3      identifier  MessageKind
//   4..11  gateway EUI PUSH_DATA, PULL_DATA and TX_ACK only
//   12..   JSON text   PUSH_DATA uplinks, TX_ACK error report
// Our acknowledgements are the bare 4-byte header; a PULL_RESP is that header
// followed directly by the txpk JSON (no EUI, no terminating NUL).
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace MessageKind {
constexpr uint8_t PUSH_DATA = 0;
constexpr uint8_t PUSH_ACK = 1;
constexpr uint8_t PULL_DATA = 2;
constexpr uint8_t PULL_RESP = 3;
constexpr uint8_t PULL_ACK = 4;
constexpr uint8_t TX_ACK = 5;
}  // namespace MessageKind

// A view of one received datagram; the bytes and the address belong to the
// receive loop.
class MessageProtocol {
public:
    static constexpr std::size_t HEADER_SIZE = 4;
    // Header plus gateway EUI: where the JSON text of a datagram starts.
    static constexpr std::size_t JSON_OFFSET = 12;
    // Largest txpk text a PULL_RESP carries (1504-byte datagram).
    static constexpr std::size_t MAX_PULL_RESP_PAYLOAD = 1500;

    // A datagram that breaks the format. Deliberately not derived from any
    // exception base: the receive loops catch it by this type alone.
    struct SyntaxError {
        const MessageProtocol* message;
        std::string text;
    };

    // `end` is one past the last byte of the datagram, received at
    // `receivedAtMs` (monotonic).
    MessageProtocol(const uint8_t* begin, const uint8_t* end, const sockaddr_in& from, uint64_t receivedAtMs);

    std::size_t length() const { return static_cast<std::size_t>(m_end - m_begin); }
    const sockaddr_in& from() const { return m_from; }
    uint64_t receivedAtMs() const { return m_receivedAtMs; }
    // Header fields; only for a datagram of at least HEADER_SIZE bytes.
    uint8_t version() const { return m_begin[0]; }
    uint8_t identifier() const { return m_begin[3]; }
    // Bytes 4 to 11, most significant first; bytes the datagram does not
    // reach read as zero.
    uint64_t gatewayEui() const;
    // The text from byte 12 up to the end or the first NUL byte.
    std::string jsonText() const;
    // "a.b.c.d:port" of the sender.
    std::string peerText() const;

    // Sends the 4-byte acknowledgement of this datagram to its sender: a
    // PUSH_ACK from the upstream socket, anything else from the downstream
    // one. A failed send is not reported further.
    void sendAck(uint8_t identifier, uint8_t version) const;

    // Handlers called by ParseMessage once the checks have passed.
    void onPushData() const;
    void onPullData() const;
    void onTxAck() const;

    // Sends one server-to-forwarder datagram (a PULL_RESP) with `payload` to
    // `to` from the downstream socket, with the protocol version the gateway
    // last used (1 when it is not listed). A payload over
    // MAX_PULL_RESP_PAYLOAD bytes is refused. The outcome shows in the
    // network counters tx_pkts / pkts_dropped and in the log.
    static void sendMessage(uint8_t identifier, const sockaddr_in& to, uint64_t gatewayEui, const char* payload,
                            std::size_t length);

private:
    const uint8_t* m_begin;
    const uint8_t* m_end;
    sockaddr_in m_from;
    uint64_t m_receivedAtMs;
};

// Handles one received datagram completely: checks, acknowledgement, handler.
// Throws MessageProtocol::SyntaxError for a datagram that breaks the format;
// exceptions of the uplink road further down pass through.
void ParseMessage(const MessageProtocol& message);

// "a.b.c.d:port" of an IPv4 socket address.
std::string peerText(const sockaddr_in& address);
