/*
 * Handles each datagram of the packet-forwarder UDP protocol. ParseMessage checks the header
 * length, the gateway EUI and the version, then acknowledges the datagram and dispatches on its
 * identifier byte to the pull, push or TX-acknowledgement handler. A MessageProtocol only views
 * the received bytes through two pointers, so the buffer must outlive it; its accessors read the
 * EUI right after the header and the JSON text after the EUI. Malformed input is thrown as
 * SyntaxError. sendMessage builds outgoing downstream datagrams using the protocol version
 * recorded for the gateway and counts sent and dropped packets in the network statistics.
 */
#include "Forwarder/MessageProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Database/NetworkStatistics.h"
#include "Forwarder/ForwarderActivity.h"
#include "Forwarder/ForwarderLinks.h"
#include "Forwarder/GatewayRegistry.h"
#include "Forwarder/PushData.h"
#include "Util/StatisticsCount.h"
#include "Util/ByteOrder.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "Util/TextUtil.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

constexpr std::size_t EUI_SIZE = 8;
// An all-ones EUI is refused just like zero.
constexpr uint64_t NO_GATEWAY = std::numeric_limits<uint64_t>::max();
constexpr uint8_t DEFAULT_VERSION = 1;

// The accepted version byte is echoed back in acknowledgements.
bool isSupportedVersion(uint8_t version) { return version == 1 || version == 2; }

std::string hexIdentifier(uint8_t identifier) {
    char text[3];
    // Up to two unpadded hex digits fit the three-byte buffer, e.g. 0x7 prints as "7" and 0xff as
    // "ff".
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(identifier));
    return text;
}

// The JSON text must follow the EUI; shorter datagrams are refused once
// their acknowledgement (if any) is out.
void requirePayload(const MessageProtocol& message) {
    if (message.length() < MessageProtocol::JSON_OFFSET)
        throw MessageProtocol::SyntaxError{&message, "Negative length payload"};
}

}  // namespace

std::string peerText(const sockaddr_in& address) {
    return ipv4ToString(sockaddrIpHostOrder(address)) + ":" + std::to_string(ntohs(address.sin_port));
}

MessageProtocol::MessageProtocol(const uint8_t* begin, const uint8_t* end, const sockaddr_in& from,
                                 uint64_t receivedAtMs)
    : m_begin(begin), m_end(end < begin ? begin : end), m_from(from), m_receivedAtMs(receivedAtMs) {}

uint64_t MessageProtocol::gatewayEui() const {
    uint8_t bytes[EUI_SIZE] = {};
    // Copies at most EUI_SIZE bytes after the header and leaves the rest zero, so an EUI cut short
    // after bytes 01 02 reads as 0x0102000000000000, and one with no bytes at all reads as zero.
    if (length() > HEADER_SIZE) std::memcpy(bytes, m_begin + HEADER_SIZE, std::min(length() - HEADER_SIZE, EUI_SIZE));
    return bytesToUint64BE(bytes, EUI_SIZE);
}

std::string MessageProtocol::jsonText() const {
    if (length() <= JSON_OFFSET) return std::string();
    const uint8_t* start = m_begin + JSON_OFFSET;
    // The text ends at the first zero byte, or at the datagram's end when it has none.
    const void* nul = std::memchr(start, 0, static_cast<std::size_t>(m_end - start));
    const uint8_t* stop = nul != nullptr ? static_cast<const uint8_t*>(nul) : m_end;
    return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
}

std::string MessageProtocol::peerText() const { return ::peerText(m_from); }

void MessageProtocol::sendAck(uint8_t identifier, uint8_t version) const {
    // The ack carries the received version and echoes bytes 1 and 2 of the request, which lets the
    // forwarder match the ack to its request.
    const uint8_t ack[HEADER_SIZE] = {version, m_begin[1], m_begin[2], identifier};
    NRV_LOG_TRACE("TX-ACK|%s %d bytes %s", peerText().c_str(), static_cast<int>(HEADER_SIZE),
                  bytesToHex(ack, HEADER_SIZE, true).c_str());
    const ForwarderLinks& links = forwarderLinks();
    // PUSH_ACK goes out on the upstream socket and any other ack on the downstream socket; when
    // that socket is null, no ack is sent.
    UdpSocket* socket = identifier == MessageKind::PUSH_ACK ? links.upstreamSocket : links.downstreamSocket;
    if (socket != nullptr) socket->sendTo(m_from, ack, HEADER_SIZE);
}

void MessageProtocol::onPushData() const {
    const uint64_t eui = gatewayEui();
    NRV_LOG_TRACE("GW:%s|SEEN|PUSH-DATA|%s", euiText(eui).c_str(), peerText().c_str());
    // The forwarder is marked as seen before its JSON is parsed, so even a push whose body is
    // rejected counts as activity.
    packetForwarderLastSeen = monotonicMs();
    ReceivePushData(jsonText(), m_from, eui, m_receivedAtMs);
}

void MessageProtocol::onPullData() const {
    const uint64_t eui = gatewayEui();
    NRV_LOG_TRACE("GW:%s|SEEN|PULL-DATA|%s", euiText(eui).c_str(), peerText().c_str());
    // Records the peer address and version for this gateway, which sendMessage later looks up.
    if (GatewayRegistry* gateways = forwarderLinks().gateways) gateways->updateGateway(eui, version(), &m_from);
}

void MessageProtocol::onTxAck() const {
    const std::string eui = euiText(gatewayEui());
    // Only a report after the EUI is an error; the zero byte that ends a
    // datagram of the upstream port is none.
    const std::string report = jsonText();
    if (report.empty())
        NRV_LOG_INFO("GW:%s|TX-ACK|OK", eui.c_str());
    else
        NRV_LOG_WARNING("GW:%s|TX-ACK|ERROR: %s", eui.c_str(), NRV::Text::forLog(report).c_str());
}

void MessageProtocol::sendMessage(uint8_t identifier, const sockaddr_in& to, uint64_t gatewayEui, const char* payload,
                                  std::size_t length) {
    NetworkStatistics& statistics = networkStatistics();
    // This limit keeps the copy inside the fixed-size stack buffer below.
    if (length > MAX_PULL_RESP_PAYLOAD) {
        NRV_LOG_WARNING("Response packet dropped, payload of %zu bytes is over the limit of %zu", length,
                        MAX_PULL_RESP_PAYLOAD);
        addCount(statistics.pkts_dropped);
        return;
    }
    const ForwarderLinks& links = forwarderLinks();
    int version = DEFAULT_VERSION;
    // Falls back to version 1 when there is no registry or the gateway has no recorded version.
    if (links.gateways != nullptr && !links.gateways->findProtocolVersion(gatewayEui, version))
        version = DEFAULT_VERSION;

    uint8_t datagram[HEADER_SIZE + MAX_PULL_RESP_PAYLOAD];
    datagram[0] = static_cast<uint8_t>(version);
    datagram[1] = 0;
    datagram[2] = 0;
    datagram[3] = identifier;
    if (length > 0) std::memcpy(datagram + HEADER_SIZE, payload, length);
    const std::size_t total = HEADER_SIZE + length;
    NRV_LOG_TRACE("TX-MSG|%s %d bytes", ::peerText(to).c_str(), static_cast<int>(total));

    // A missing downstream socket counts as a dropped packet, the same as a failed send.
    if (links.downstreamSocket != nullptr && links.downstreamSocket->sendTo(to, datagram, total)) {
        addCount(statistics.tx_pkts);
        NRV_LOG_TRACE("Transmitted message to %s:%d", ipv4ToString(sockaddrIpHostOrder(to)).c_str(),
                      static_cast<int>(ntohs(to.sin_port)));
    } else {
        addCount(statistics.pkts_dropped);
        NRV_LOG_WARNING("Response packet dropped, socket send failed");
    }
}

void ParseMessage(const MessageProtocol& message) {
    // The length comes first: a datagram shorter than the header has no
    // fields to check, and nothing may be read beyond its end.
    if (message.length() < MessageProtocol::HEADER_SIZE)
        throw MessageProtocol::SyntaxError{&message, "Packet too short"};
    const uint64_t eui = message.gatewayEui();
    // A datagram with no EUI bytes reads as zero and is refused here.
    if (eui == 0 || eui == NO_GATEWAY)
        throw MessageProtocol::SyntaxError{&message, "Invalid gateway address " + euiText(eui) + " from " +
                                                         ipv4ToString(sockaddrIpHostOrder(message.from()))};
    if (!isSupportedVersion(message.version())) throw MessageProtocol::SyntaxError{&message, "Incorrect version"};

    switch (message.identifier()) {
    // Pull and push requests are acknowledged before the payload-length check, so a datagram that
    // is too short still gets its ack and is then refused; TX_ACK gets no ack.
    case MessageKind::PULL_DATA:
        message.sendAck(MessageKind::PULL_ACK, message.version());
        requirePayload(message);
        message.onPullData();
        break;
    case MessageKind::TX_ACK:
        requirePayload(message);
        message.onTxAck();
        break;
    case MessageKind::PUSH_DATA:
        message.sendAck(MessageKind::PUSH_ACK, message.version());
        requirePayload(message);
        message.onPushData();
        break;
    default:
        throw MessageProtocol::SyntaxError{&message, "Unexpected message type 0x" + hexIdentifier(message.identifier())};
    }
}
