#pragma once
// The network server's settings (collection "loraNetwork"): radio band and
// channel plan, packet forwarder, ports, the device whitelist and address
// range, network identity, cloud switches, MQTT, logging and test switches.
// The board's LoRa cards decide the default band and channel plan.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class LoraNetwork : public Model {
public:
    // The data version this model reads.
    static const unsigned VERSION = 21;

    LoraNetwork();
    explicit LoraNetwork(const Json::Value& defaults);

    unsigned getSupportedVersion() const override { return VERSION; }
    // The default layer's settings with the device's name and the cards'
    // bands (and the channel plan that goes with the first card's band).
    Json::Value getDefaults() override;

    // Writes 915, 868 or 2400 for the card (1 or 2); false, target
    // untouched, when the card is missing or its product id is unknown.
    bool getCardFrequencyBand(Json::Value& band, int card);
    // The band a card's product id names; 0 when none.
    static int bandOfProductId(const std::string& productId);

    // Whether node[key] is N bytes of hex text: 2N digits, or 3N-1
    // characters with separators; only hex digits and "-", ".", ":".
    bool isHexString(const Json::Value& node, const std::string& key, int byteCount);
    // The value of an address or EUI text: hex numbers, one separator
    // character after each, folded as value * 256 + number.
    static uint64_t addressValue(const std::string& text);

protected:
    bool doValidate() override;

private:
    bool validateSections();
    bool validateWhitelist();
    bool validateAddressRange();
};

}  // namespace GWX
}  // namespace NRV
