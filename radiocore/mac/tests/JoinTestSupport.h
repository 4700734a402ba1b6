#pragma once
// Join requests as a device sends them and a gateway receives them, for the
// join-accept and join-server tests.
#include <rapidjson/document.h>

#include <memory>
#include <vector>

#include "GatewayTestSupport.h"
#include "Lora/CypherKey.h"
#include "Lora/EUI.h"
#include "Lora/ReceivedFrame.h"
#include "OpenSslOracle.h"

namespace JoinTest {

using Bytes = std::vector<uint8_t>;

inline const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
inline const Lora::EUI JOIN_EUI("00-99-99-99-a0-00-00-01");
inline const Lora::CypherKey APP_KEY(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
constexpr uint64_t JOIN_TMST = 3000000;

// Signed with OpenSSL's CMAC under `key`.
inline Bytes joinRequestBytes(uint16_t devNonce, const Lora::CypherKey& key = APP_KEY) {
    Bytes frame = {0x00};
    for (int i = 7; i >= 0; --i) frame.push_back(JOIN_EUI.data[i]);
    for (int i = 7; i >= 0; --i) frame.push_back(DEV_EUI.data[i]);
    frame.push_back(static_cast<uint8_t>(devNonce));
    frame.push_back(static_cast<uint8_t>(devNonce >> 8));
    uint8_t tag[16];
    OpenSslOracle::Cmac().tag(key.data, frame.data(), frame.size(), tag);
    frame.insert(frame.end(), tag, tag + 4);
    return frame;
}

// As gateway A received it at SF9 on 868.1 MHz, with its rxpk.
inline std::unique_ptr<Lora::ReceivedFrame> joinRequestFrame(uint16_t devNonce,
                                                             const Lora::CypherKey& key = APP_KEY) {
    auto frame = std::make_unique<Lora::ReceivedFrame>();
    for (uint8_t byte : joinRequestBytes(devNonce, key)) frame->append(byte);
    Lora::ReceivedFrame::Reception& reception = frame->reception;
    reception.gatewayEui = GatewayTest::GATEWAY_A;
    reception.tmst = JOIN_TMST;
    reception.frequency = 868100000;
    reception.datarate = {125, 9};
    reception.rssi = -70;
    reception.snr = 55;
    reception.crcOk = true;
    rapidjson::Document rxpk;
    rxpk.Parse(R"({"tmst":3000000,"freq":868.1,"datr":"SF9BW125","rssi":-70,"lsnr":5.5})");
    frame->setRxpk(rxpk);
    return frame;
}

}  // namespace JoinTest
