#pragma once
// radiocore in one region, configured as the board's start script does it
// (the region and nothing else of the radio), with its own broker and a
// packet forwarder played over UDP whose gateway has pulled once started.
// Each start runs in a root of its own: no database, log or configuration
// of an earlier start in the same test program (the DevNonces its devices
// used, the log lines a test looks for) reaches it.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"

namespace NRV {
namespace Testing {

class RegionRadiocore {
public:
    // Starts it in `band` with `devices` on its allow-list, the log at the
    // debug level; `configure` may change the configuration first. Fails
    // the calling test (a fatal failure) when it does not come up.
    void start(const std::string& band, uint64_t gatewayEui, const std::vector<OtaaDevice>& devices,
               const std::function<void(Json::Value&)>& configure = nullptr);
    // Sends the forwarder's rxpk text as a PUSH_DATA of the gateway.
    bool push(const std::string& rxpkText);
    // The log file and output of this start, for failure messages and log
    // lines.
    std::string log() const;

    MosquittoRig broker;
    RadiocorePorts ports;
    ForwarderSocket uplinks;
    ForwarderSocket downlinks;

private:
    std::string m_root;
    uint64_t m_gatewayEui = 0;
    uint16_t m_token = 1;
    std::unique_ptr<Process> m_radiocore;
};

}  // namespace Testing
}  // namespace NRV
