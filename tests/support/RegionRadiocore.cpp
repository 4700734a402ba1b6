/*
 * Starts one radiocore in a fresh nested root, with its own broker and ports, and a configuration
 * whose "lora" section holds only the band, plus an allow-list of devices. start waits for a
 * PUSH_ACK on the upstream port and a completed pull on the downstream port. Pushes after that use
 * increasing tokens.
 */
#include "RegionRadiocore.h"

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace NRV {
namespace Testing {

namespace {

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const int DEBUG_LEVEL = 50;

}  // namespace

void RegionRadiocore::start(const std::string& band, uint64_t gatewayEui, const std::vector<OtaaDevice>& devices,
                            const std::function<void(Json::Value&)>& configure) {
    m_gatewayEui = gatewayEui;
    m_root = createNestedRoot("radiocore-" + band);
    writeFileInRoot(m_root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
    ASSERT_TRUE(broker.start());
    ports = freeRadiocorePorts(broker.port());

    Json::Value configuration = parseJsonBody(radiocoreConfiguration(ports, DEBUG_LEVEL));
    // Replacing the whole "lora" object removes reducedPacketUpdates, so only the band remains.
    configuration["lora"] = Json::Value(Json::objectValue);
    configuration["lora"]["frequencyBand"] = band;
    configuration["whitelist"] = allowList(devices);
    if (configure) configure(configuration);
    writeFileInRoot(m_root, CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), configuration));
    m_radiocore.reset(new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH},
                                  {{"NRV_ROOT", m_root}}));
    // The start token is 1 and push uses ++m_token, so later acknowledgements never carry it. A
    // failed ASSERT leaves start at once, with the log attached.
    ASSERT_EQ(4u, uplinks.exchange(ports.upstream, forwarderDatagram(0, m_token, gatewayEui, "{}")).size()) << log();
    ASSERT_TRUE(downlinks.pull(ports.downstream, gatewayEui)) << log();
}

bool RegionRadiocore::push(const std::string& rxpkText) {
    return uplinks.send(ports.upstream, forwarderDatagram(0, ++m_token, m_gatewayEui, rxpkText));
}

std::string RegionRadiocore::log() const {
    std::string text;
    // Before the first start there is no root, so only the process output, if any, is returned.
    if (!m_root.empty()) NRV::System::readFile(m_root + LOG_PATH, text);
    return text + (m_radiocore ? m_radiocore->outputSinceStart() : std::string());
}

}  // namespace Testing
}  // namespace NRV
