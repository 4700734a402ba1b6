#pragma once
// Entry point "system", model "system": the device record with its live
// values (clock, uptime, counters, image id, MAC addresses, platform, the
// cellular radio's details, unsaved changes, apply in progress); a PUT sets
// the mode, the record's settings and the clock.
//
// The radio's details arrive on the radio interface's publisher thread while
// requests read them on the request thread; they are kept under a lock.
#include <atomic>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "nrv/Lock.h"
#include "nrv/Publisher.h"

namespace NRV {
namespace GWX {

class SystemController : public Controller, public Subscriber<Json::Value> {
public:
    SystemController();
    ~SystemController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    // New static data of the cellular radio.
    void update(const Json::Value& data) override;

    // Whether a save-and-apply is running in the background; only reported.
    static void setApplyInProgress(bool inProgress);
    static bool isApplyInProgress();

private:
    // The stored record with every live member filled in.
    void addLiveMembers(Json::Value& answer, const Json::Value& request);
    // Sets the clock from the request's "datetime", or "date" and "time";
    // false with the response set when it fails.
    bool setClock(const Json::Value& data);
    // The radio identity and radio code that a record gives.
    void takeRecordValues(const Json::Value& record);

    Lock m_radioLock;
    Json::Value m_radioDetails;
    std::string m_radioIdentity;
    std::string m_simIdentity;
    bool m_radioDataReceived = false;

    static std::atomic<bool> s_applyInProgress;
};

}  // namespace GWX
}  // namespace NRV
