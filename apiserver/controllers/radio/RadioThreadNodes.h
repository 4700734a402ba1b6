#pragma once
// The two thread nodes of the radio interface. Each collects its part of the
// radio info record with one `cellctl` query; a failed run or output that
// is not a JSON object leaves the previous record whole.
#include <string>

#include "controllers/radio/RadioInterface.h"
#include "core/ThreadNode.h"

namespace NRV {
namespace GWX {

class RadioInterface::StaticData : public API::ThreadNode {
public:
    StaticData(const std::string& port, const RadioTimings& timings);
    ~StaticData() override;
    // Stores the default record, sets the period and starts collecting.
    void startPolling();

protected:
    Json::Value collect() override;

private:
    const std::string m_port;
    const RadioTimings m_timings;
    // The last record, touched only by the worker once it runs. A read of
    // the node's data would ask for yet another collection.
    Json::Value m_record;
};

class RadioInterface::DynamicData : public API::ThreadNode {
public:
    DynamicData(const std::string& port, const RadioTimings& timings);
    ~DynamicData() override;
    void startPolling();

protected:
    Json::Value collect() override;

private:
    const std::string m_port;
    const RadioTimings m_timings;
    // The last record, touched only by the worker once it runs. A read of
    // the node's data would ask for yet another collection.
    Json::Value m_record;
};

// Runs `cellctl` with one option; true with a JSON object in `record` when
// it exits 0 and prints one. `errors` tells why the output was refused.
bool runCellctlQuery(const std::string& option, Json::Value& record, std::string& output, std::string& errors,
                     int& status);

}  // namespace GWX
}  // namespace NRV
