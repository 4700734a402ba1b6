#include "controllers/radio/RadioInterface.h"

#include <nrv/io/ICellularRadio.h>

#include "nrv/Text.h"

namespace NRV {
namespace GWX {

void RadioInterface::subscribeStatic(Subscriber<Json::Value>* subscriber) { m_staticData.subscribe(subscriber); }

void RadioInterface::unsubscribeStatic(Subscriber<Json::Value>* subscriber) { m_staticData.unsubscribe(subscriber); }

void RadioInterface::publishStatic(const Json::Value& data) { m_staticData.notify(data); }

std::string RadioInterface::getRadioCodeFromProductId(const std::string& productId) {
    const std::vector<std::string> parts = Text::split(productId, '-');
    return parts.size() < 2 ? IO::ICellularRadio::VALUE_UNKNOWN : parts[1];
}

}  // namespace GWX
}  // namespace NRV
