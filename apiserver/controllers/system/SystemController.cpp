/*
 * Serves the system record for GET and edit requests. A GET copies the stored record, adds live
 * values (clock, session user and role, MAC addresses, counters read from files, radio details)
 * and returns it whole, a single member, or two flag-only paths. An edit checks the requested
 * mode, sets the clock when asked, then merges and saves the remaining settings. Radio details
 * arrive through update once the controller has subscribed to SystemRadio; they are shared with
 * GET under m_radioLock. A process-wide atomic flag, set from elsewhere through
 * setApplyInProgress, is reported under its own path.
 */
#include "controllers/system/SystemController.h"

#include <ctime>

#include <nrv/io/ICellularRadio.h>

#include "controllers/network/Lan.h"
#include "controllers/radio/Bluetooth.h"
#include "controllers/radio/SystemRadio.h"
#include "controllers/radio/Wifi.h"
#include "controllers/system/SystemClockRequest.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "session/Application.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

using namespace SystemRecord;
using NRV::IO::ICellularRadio;

namespace {

const char* const IMAGE_ID_FILE = "/etc/image_id";
const char* const UPTIME_FILE = "/proc/uptime";
const char* const POWER_CYCLES_FILE = "/var/config/persist/pwr_cycles";
const char* const TOTAL_UPTIME_FILE = "/var/config/persist/total_uptime";
const char* const UNKNOWN = "unknown";
const char* const CLOCK_TOOL = "save_hwclock";
const char* const IPV4_ONLY = "IPv4";

// Product-line titles by the hardware version's prefix, tested in order.
struct ProductLine {
    const char* prefix;
    const char* title;
};
// When the hardware version starts with none of these prefixes, the answer gets no default device
// name.
const ProductLine PRODUCT_LINES[] = {
    {"GWX", "Zentra&trade; Praxilon Vyra"},
    {"BRSGW", "Zentra&trade; Praxilon Brisal"},
    {"BRSAP", "Zentra&trade; Praxilon Brisal AP"},
};

// The member as text; empty when missing or not a text.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

bool isTrue(const Json::Value* node) { return node != nullptr && node->isBool() && node->asBool(); }

// The first line of a counter file; "unknown" when it cannot be read or the
// line is empty.
std::string readCounter(const std::string& boardPath) {
    std::string content;
    if (!NRV::System::readFile(Paths::map(boardPath), content)) return UNKNOWN;
    // With no newline, find gives npos and the whole content is used.
    const std::string line = content.substr(0, content.find('\n'));
    return line.empty() ? UNKNOWN : line;
}

// Seconds since boot as the kernel gives them: the first field.
std::string readUptime() {
    std::string content;
    if (!NRV::System::readFile(Paths::map(UPTIME_FILE), content)) return UNKNOWN;
    // The kernel's uptime file holds two figures, as "350.12 1200.50", and only the first,
    // "350.12", is returned.
    const std::string field = Text::trim(content.substr(0, content.find_first_of(" \t\n")));
    return field.empty() ? UNKNOWN : field;
}

std::string readImageId() {
    std::string content;
    // Unlike the counters, this has no "unknown" fallback: the answer gets whatever trimmed text
    // was read.
    NRV::System::readFile(Paths::map(IMAGE_ID_FILE), content);
    return Text::trim(content);
}

// Every mode but the PPP pass-through runs the LAN on IPv4 alone.
void forceLanToIpv4() {
    Lan lan;
    // The LAN record is saved only when its mode actually changes.
    if (textOf(lan, "ipMode") == IPV4_ONLY) return;
    lan["ipMode"] = IPV4_ONLY;
    lan.validateAndSave();
}

bool isPassthroughMode(const std::string& mode) {
    return mode == MODE_PPP_PASSTHROUGH || mode == MODE_SERIAL_PASSTHROUGH;
}

}  // namespace

std::atomic<bool> SystemController::s_applyInProgress(false);

SystemController::SystemController() : Controller(Builder(NAME, NAME).build()) {
    m_name = NAME;
    m_radioDetails = Json::Value(Json::objectValue);
    // These stay unknown until the radio reports; the radio code is filled from the record just
    // below.
    for (const std::string* key : {&ICellularRadio::KEY_FIRMWARE, &ICellularRadio::KEY_FIRMWARE_BUILD,
                                   &ICellularRadio::KEY_CARRIER, &ICellularRadio::KEY_MODEL, &ICellularRadio::KEY_TYPE})
        m_radioDetails[*key] = ICellularRadio::VALUE_UNKNOWN;
    takeRecordValues(System());
    m_simIdentity = ICellularRadio::VALUE_UNKNOWN;
    // Paired with unsubscribeStatic in the destructor.
    SystemRadio::instance().subscribeStatic(this);
}

void SystemController::takeRecordValues(const Json::Value& record) {
    const Json::Value* imei = NRV::API::findMember(record, KEY_IMEI);
    // The record's IMEI stands in until the radio supplies an identity.
    m_radioIdentity = imei != nullptr && imei->isString() ? imei->asString() : ICellularRadio::VALUE_UNKNOWN;
    const Json::Value* productId = NRV::API::findMember(record, KEY_PRODUCT_ID);
    m_radioDetails[ICellularRadio::KEY_CODE] = productId != nullptr && productId->isString()
                                                   ? RadioInterface::getRadioCodeFromProductId(productId->asString())
                                                   : ICellularRadio::VALUE_UNKNOWN;
}

SystemController::~SystemController() { SystemRadio::instance().unsubscribeStatic(this); }

void SystemController::setApplyInProgress(bool inProgress) { s_applyInProgress.store(inProgress); }

bool SystemController::isApplyInProgress() { return s_applyInProgress.load(); }

void SystemController::update(const Json::Value& data) {
    NRV_LOG_DEBUG("[SYSCTRL] Updating Radio Details");
    const auto member = [&data](const std::string& key) {
        const Json::Value* found = NRV::API::findMember(data, key);
        // A member the radio leaves out becomes null, so each update replaces every listed detail,
        // including with null.
        return found != nullptr ? *found : Json::Value();
    };
    const auto text = [&member](const std::string& key) {
        const Json::Value value = member(key);
        // Numbers and booleans are turned into text; arrays, objects and null give empty text.
        return value.isString() || value.isNumeric() || value.isBool() ? value.asString() : std::string();
    };
    const bool cdma = text(ICellularRadio::KEY_TYPE) == ICellularRadio::VALUE_TYPE_CDMA;
    // CDMA radios are identified by MEID, all others by IMEI.
    const std::string identity = text(cdma ? ICellularRadio::KEY_MEID : ICellularRadio::KEY_IMEI);
    {
        LockGuard guard(m_radioLock);
        for (const std::string* key : {&ICellularRadio::KEY_FIRMWARE, &ICellularRadio::KEY_FIRMWARE_BUILD,
                                       &ICellularRadio::KEY_CARRIER, &ICellularRadio::KEY_MODEL,
                                       &ICellularRadio::KEY_CODE, &ICellularRadio::KEY_TYPE})
            m_radioDetails[*key] = member(*key);
        m_simIdentity = text(ICellularRadio::KEY_IMSI);
        // An empty or "unavailable" identity keeps the previous one, while the IMSI is overwritten
        // on every update.
        if (!identity.empty() && identity != ICellularRadio::VALUE_UNAVAILABLE) m_radioIdentity = identity;
        // From here on, addLiveMembers stops taking identity and radio code from the record.
        m_radioDataReceived = true;
    }
    NRV_LOG_DEBUG("[SYSCTRL] Finished Update");
}

void SystemController::addLiveMembers(Json::Value& answer, const Json::Value& request) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::string dateTime = Text::date(local, Text::DATE_FORMAT_DATE_TIME);
    // The formatted clock is split at its first blank; with no blank, the date gets the whole text
    // and the time stays empty.
    const std::string::size_type blank = dateTime.find(' ');
    answer[KEY_DATETIME] = dateTime;
    answer[KEY_DATE] = dateTime.substr(0, blank);
    answer[KEY_TIME] = blank == std::string::npos ? std::string() : dateTime.substr(blank + 1);

    const Json::Value* sessionValue = NRV::API::findMember(request, "session");
    // A request without a session is answered with a default session's user and role.
    const NRV::API::Session session = sessionValue != nullptr ? NRV::API::Session(*sessionValue) : NRV::API::Session();
    answer[NRV::API::Session::KEY_USER] = session.getUser();
    answer[NRV::API::Session::KEY_PERMISSION] = session.getRoleName();

    // The answer already holds the stored record's fields, so the hardware version comes from
    // there.
    const std::string hardwareVersion = textOf(answer, KEY_HARDWARE_VERSION);
    for (const ProductLine& line : PRODUCT_LINES) {
        if (Text::startsWith(hardwareVersion, line.prefix)) {
            answer[KEY_DEFAULT_DEVICE_NAME] = line.title;
            break;
        }
    }
    answer[KEY_API_VERSION] = Application::instance().getApiVersion();

    const Wifi wifi;
    const Json::Value* client = NRV::API::findMember(wifi, "client");
    // The Wi-Fi MAC is reported only while the client interface is enabled, and the Bluetooth MAC
    // only while Bluetooth is.
    if (client != nullptr && isTrue(NRV::API::findMember(*client, "enabled"))) answer[KEY_MAC_WIFI] = wifi.getMacAddress();
    const Bluetooth bluetooth;
    if (isTrue(NRV::API::findMember(bluetooth, "enabled"))) answer[KEY_MAC_BLUETOOTH] = bluetooth.getMacAddress();

    answer[KEY_PLATFORM] = Notifiers::platformName(Notifiers::instance().getPlatform());
    answer[KEY_FIRMWARE_IMAGE_ID] = readImageId();
    answer[KEY_UPTIME] = readUptime();
    answer[KEY_POWER_CYCLES] = readCounter(POWER_CYCLES_FILE);
    answer[KEY_TOTAL_UPTIME] = readCounter(TOTAL_UPTIME_FILE);

    LockGuard guard(m_radioLock);
    // The controllers are made before the configuration is loaded: until the
    // radio sends data, what the record says stands in for it.
    if (!m_radioDataReceived) takeRecordValues(answer);
    answer[KEY_IMEI] = m_radioIdentity;
    answer[KEY_IMSI] = m_simIdentity;
    answer[KEY_RADIO] = m_radioDetails;
}

bool SystemController::doGet(const std::string& path, const Json::Value& request) {
    response.setSuccess();
    System system;
    Json::Value answer = system;
    const bool dirty = Database::instance().isModified();
    // Read before the sub-path checks, so even the short answers below see the current dirty
    // state.
    answer[KEY_DB_DIRTY] = dirty;
    // Unsaved changes will need a restart once they are saved.
    if (dirty && !isTrue(NRV::API::findMember(answer, KEY_RESTART_NEEDED))) {
        // The flag is saved into the stored record, so later GETs see it without the database
        // being dirty.
        system[KEY_RESTART_NEEDED] = true;
        system.validateAndSave();
        answer[KEY_RESTART_NEEDED] = true;
    }

    // These two paths answer from the flags alone, before the live members are gathered.
    if (path == NAME + "/" + KEY_DB_DIRTY) {
        response.setSuccess();
        response.setResult(answer[KEY_DB_DIRTY]);
        return response.isSuccess();
    }
    if (path == NAME + "/" + KEY_APPLY_IN_PROGRESS) {
        response.setSuccess();
        response.setResult(Json::Value(isApplyInProgress()));
        return response.isSuccess();
    }

    addLiveMembers(answer, request);
    // Any other path is resolved from a root holding the answer under NAME, so the full path,
    // which starts with NAME, matches.
    if (path == NAME) {
        response.setResult(answer);
        return true;
    }
    Json::Value wrapped(Json::objectValue);
    wrapped[NAME] = answer;
    const Json::Value* node = NRV::API::findJsonNode(wrapped, Json::Value::nullSingleton(), path);
    if (node == nullptr) {
        response.setResult(Json::Value());
        // The result is cleared and a 404 reported when no node sits at the path.
        response.setError(" [" + path + "] data not found", 404);
        return false;
    }
    response.setResult(*node);
    return true;
}

bool SystemController::setClock(const Json::Value& data) {
    SystemClockRequest clock;
    // Read failures and malformed request values are both reported as 500 with the clock request's
    // own message.
    if (!clock.readNow()) {
        response.setError(clock.getError(), 500);
        return false;
    }
    if (!clock.applyRequest(data)) {
        response.setError(clock.getError(), 500);
        return false;
    }
    int64_t stamp = 0;
    const std::string when = clock.toTimeStamp(stamp);
    NRV_LOG_DEBUG("[SYSTEM] Setting time to %s", when.c_str());
    // A time before the epoch is not set, and not an error either.
    if (stamp >= 0 && !NRV::System::setWallClock(stamp)) {
        response.setError("set date/time failed", 500);
        return false;
    }
    // The hardware clock tool runs after every clock change that reaches here, including a
    // pre-epoch time that was not set, and its outcome is not checked.
    NRV::System::execute(CLOCK_TOOL, {});
    return true;
}

bool SystemController::doEdit(const std::string&, const Json::Value& data, const Json::Value&) {
    System system;
    const Json::Value* modeValue = NRV::API::findMember(data, KEY_MODE);
    if (modeValue != nullptr) {
        const std::string mode = modeValue->isString() ? modeValue->asString() : std::string();
        // Every mode other than PPP pass-through, including serial pass-through and a non-text
        // mode value, switches the LAN to IPv4 before the capability check.
        if (mode != MODE_PPP_PASSTHROUGH) forceLanToIpv4();
        // Without the cellular PPP capability, either pass-through mode is refused with 400.
        if (!system.hasCapability(CAPABILITY_CELL_PPP) && isPassthroughMode(mode)) {
            response.setError("The [" + MODE_PPP_PASSTHROUGH + "] and [" + MODE_SERIAL_PASSTHROUGH +
                                  "] modes are not supported by this modem model",
                              400);
            return false;
        }
    }

    // "date" and "time" only set the clock; "datetime" is stored as well.
    Json::Value settings = data;
    // A failed clock change stops the edit before any setting is validated or saved.
    if (SystemClockRequest::asksForClock(data)) {
        if (!setClock(data)) return false;
        // "datetime" is left in the settings and goes through the same validation and merge as any
        // other member.
        settings.removeMember(KEY_DATE);
        settings.removeMember(KEY_TIME);
    }

    // Every requested member name is validated first; a non-object body skips this check.
    if (settings.isObject() && !system.validateAllSet(settings.getMemberNames())) {
        response.setError(system.getError(), system.getErrorCode());
        return false;
    }
    int32_t code = 0;
    std::string error;
    if (!NRV::API::Model::mergeChecked(system, settings, code, error, false)) {
        response.setError(error, code);
        return false;
    }
    // Nothing is stored until the merged record passes validateAndSave, whose error text and code
    // become the response.
    if (!system.validateAndSave()) {
        response.setError(system.getError(), system.getErrorCode());
        return false;
    }
    response.setSuccess();
    return true;
}

}  // namespace GWX
}  // namespace NRV
