#pragma once
// The interface to the board's cellular radio as the rest of the API server
// sees it. What it publishes here is the radio's static data (firmware,
// model, carrier, identities), which subscribers receive on the publisher's
// thread every time the radio sends it.
#include <string>

#include <json/json.h>

#include "nrv/Publisher.h"

namespace NRV {
namespace GWX {

class RadioInterface {
public:
    RadioInterface() = default;
    virtual ~RadioInterface() = default;
    RadioInterface(const RadioInterface&) = delete;
    RadioInterface& operator=(const RadioInterface&) = delete;

    // Data sent before a subscription is not delivered to it.
    void subscribeStatic(Subscriber<Json::Value>* subscriber);
    void unsubscribeStatic(Subscriber<Json::Value>* subscriber);
    // Hands new static data to every subscriber, on the calling thread.
    void publishStatic(const Json::Value& data);

    // The radio code inside a product id ("<product>-<radio>[-...]"), or the
    // radio library's unknown value when the id has no second part.
    static std::string getRadioCodeFromProductId(const std::string& productId);

private:
    Publisher<Json::Value> m_staticData;
};

}  // namespace GWX
}  // namespace NRV
