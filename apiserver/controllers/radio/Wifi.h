#pragma once
// The Wi-Fi radio settings (collection "wifi"): the access point the board
// offers ("ap") and the client side with its saved networks ("client").
// The controller adds the networks in range and the chip facts to its
// answers; they are never stored.
#include <initializer_list>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Wifi : public Model {
public:
    // The stored collection.
    Wifi();
    // The given settings instead of the stored ones.
    explicit Wifi(const Json::Value& data);
    ~Wifi() override;

    // The MAC address of "wlan0" as the interface tool reports it, all zeros
    // when it reports none.
    static std::string getMacAddress();

    // Saved networks of the client, in the model data only (the caller
    // saves). Each answers false with the refusal (400) when it fails.
    bool addSavedNetwork(const Json::Value& network);
    // The caller keeps `index` inside the list.
    bool setSavedNetwork(Json::ArrayIndex index, const Json::Value& network);
    bool removeSavedNetwork(Json::ArrayIndex index);
    void clearSavedNetworks();

    // The refusal of a channel outside the table, with every channel listed.
    static std::string channelRefusal();

protected:
    bool doValidate() override;

private:
    // "client"."savedNetworks", created empty when missing; none when
    // "client" is no object or the member no array.
    Json::Value* savedNetworks();

    bool validateAp(const Json::Value& ap);
    bool validateApSecurity(const Json::Value& security);
    bool validateChannel(const Json::Value& channel);
    bool validateClient(const Json::Value& client);
    bool validateSavedNetwork(const Json::Value& network);
    bool validateSecurity(const Json::Value& security);
    // The member as a string of at most 250 characters that is a valid SSID.
    bool validateSsidIn(const Json::Value& node);
    // The member as a string of at most 250 characters that is one of `allowed`.
    bool validateChoiceIn(const Json::Value& node, const std::string& member,
                          std::initializer_list<const std::string*> allowed, const std::string& refusal);
};

}  // namespace GWX
}  // namespace NRV
