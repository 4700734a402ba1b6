// Where the rest of the server reaches the cloud client.
#include "Cloud/CloudAnswers.h"
#include "Cloud/CloudClient.h"
#include "Device/DownlinkLinks.h"
#include "Forwarder/ForwarderLinks.h"
#include "Lora/MacLinks.h"

void connectCloudClient() {
    macLinks().sendCloudRequest = KelpSender::sendNow;
    downlinkLinks().handleKelpMessage = handleKelpMessage;
    forwarderLinks().postSpectralScan = [](uint64_t gatewayEui, const std::string& result) {
        kelpPostSpectralScan(gatewayEui, result);
    };
}
