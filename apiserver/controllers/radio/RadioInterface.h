#pragma once
// What the API server knows about the board's cellular radio. Two thread
// nodes collect it with `cellctl`: RADIO-STATIC (identities, firmware, SIM)
// and RADIO-DYNAMIC (registration and signal). Their data is merged into one
// cached radio info record, looked up by a "/"-separated path. The interface
// also runs the radio commands the controllers need and owns the radio
// firmware upgrade job.
//
// Lock order: the radio lock first, then a node's or the job's own locks.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"
#include "nrv/Publisher.h"

namespace NRV {
namespace GWX {

// The radio's AT port and the record keys that readers name directly.
extern const std::string RADIO_AT_PORT;
extern const std::string RADIO_KEY_SUPPORTED_CELLULAR_MODES;
extern const std::string RADIO_KEY_CODE;

// How long the radio's background work takes. The defaults are the board's;
// tests shorten them.
struct RadioTimings {
    // Data older than this is marked "expired".
    uint32_t staticPeriodMs = 60000;
    uint32_t dynamicPeriodMs = 10000;
    // A static collection keeps trying `cellctl` for this long.
    uint32_t staticGiveUpMs = 30000;
    // Pause after output that is not JSON, and after a failed run.
    uint32_t staticParseRetryMs = 5000;
    uint32_t staticFailedRunPauseMs = 1000;
    // How often the firmware job looks for a started command and its output.
    uint32_t jobPollMs = 200;
};

class RadioInterface {
public:
    class StaticData;
    class DynamicData;
    class ProcessThread;
    class InitSome;
    class InitRadioFwUpgrade;

    RadioInterface();
    explicit RadioInterface(const RadioTimings& timings);
    virtual ~RadioInterface();
    RadioInterface(const RadioInterface&) = delete;
    RadioInterface& operator=(const RadioInterface&) = delete;

    // Creates and starts the two nodes and the firmware job; once.
    virtual void init(const std::string& port);

    // The value at `path` ("" for the whole record) of the radio info record,
    // null when the path leads nowhere. Every lookup asks both nodes for a
    // new collection; `timeoutMs` above 0 waits that long for each. `fresh`
    // answers from the record merged by this call rather than the cache.
    Json::Value getRadioInfo(uint32_t timeoutMs, const std::string& path, bool fresh);
    // The value at a "/"-separated path inside a record: members by name,
    // array elements by index; an empty element ends the walk; null when
    // the path leads nowhere.
    static Json::Value walkPath(const Json::Value& record, const std::string& path);
    // Asks both nodes for a new collection without waiting.
    void refresh();

    // False (and nothing subscribed) before init.
    bool subscribeStatic(Subscriber<Json::Value>* subscriber);
    bool subscribeDynamic(Subscriber<Json::Value>* subscriber);
    void unsubscribeStatic(Subscriber<Json::Value>* subscriber);
    void unsubscribeDynamic(Subscriber<Json::Value>* subscriber);
    // Hands static data to the static node's subscribers on the calling
    // thread, as a collection would; nothing before init.
    void publishStatic(const Json::Value& data);

    // The trimmed output of "cellctl --supported-cellular-modes" /
    // "cellctl --cellular-mode"; false when the tool fails or prints nothing.
    bool getSupportedCellularModes(std::string& modes);
    bool getCellularMode(std::string& mode);

    // Programs the MDN (and the MSL when given) from the request's members;
    // `message` gets the outcome for the user.
    bool setMdn(const Json::Value& request, std::string& message);

    // The carrier of a radio from its code, the SIM's carrier code and the
    // PPP firmware switch setting.
    static std::string resolveCarrier(const std::string& code, const std::string& simCarrierCode,
                                      const std::string& firmwareSwitch);
    // The radio code inside a product id ("<product>-<radio>[-...]"), or the
    // radio library's unknown value when the id has no second part.
    static std::string getRadioCodeFromProductId(const std::string& productId);

    // Single-value queries: each writes its record key(s) into `record`.
    bool queryNetwork(Json::Value& record);
    bool queryFirmwareBuild(Json::Value& record);
    bool queryFirmware(Json::Value& record);
    bool queryRssi(Json::Value& record);
    bool queryMdn(Json::Value& record);
    bool queryImsi(Json::Value& record);
    bool queryImei(Json::Value& record);
    bool queryModel(Json::Value& record);

    // Sends one AT command through `cellcmd`; true when it answered "OK".
    bool sendAtCommand(const std::string& command, uint32_t timeoutMs, std::string& response);

    // The radio monitor service, stopped while a radio job runs.
    static bool stopCellwatch();
    static bool startCellwatch();

    // Radio firmware upgrade (the device command controller and the
    // statistics). Moves an uploaded image into a folder of its own in the
    // image folder, where it waits for the upgrade.
    bool storeFirmwareImage(const std::string& uploadPath);
    // `message` holds the text for the user either way.
    bool startFirmwareUpgrade(std::string& message);
    // Drops the kept image; a run under way goes on. True when there is a job.
    bool cancelFirmwareUpgrade();
    // {"state", "lastResult"}, or false with an error text in `status`.
    bool getFirmwareUpgradeStatus(Json::Value& status);

    // The board's file names of the firmware upgrade.
    static const std::string FIRMWARE_TOOL;
    static const std::string FIRMWARE_LOCK_FILE;
    // The folder in which checked images are kept (each in a folder of its own).
    static const std::string FIRMWARE_IMAGE_FOLDER;

protected:
    // The firmware job, for tests that watch it run; null before init.
    InitRadioFwUpgrade* firmwareJob();
    // Sets the expiry periods of both nodes after init (tests).
    void setRefreshPeriods(uint32_t staticPeriodMs, uint32_t dynamicPeriodMs);

private:
    bool querySingleValue(const std::string& option, const std::string& key, const char* executeMessage,
                          const char* emptyMessage, Json::Value& record);
    bool queryModes(const std::string& option, std::string& text);
    bool identifyModel(const std::string& model, Json::Value& record);

    const RadioTimings m_timings;
    Lock m_radioLock;
    Json::Value m_cache;
    AutoPtr<StaticData> m_static;
    AutoPtr<DynamicData> m_dynamic;
    AutoPtr<InitRadioFwUpgrade> m_firmwareJob;
    std::string m_port;
};

}  // namespace GWX
}  // namespace NRV
