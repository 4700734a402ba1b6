/*
 * Serves the sntp entry point. Reads return the stored settings with the board's zone list
 * attached. Edits are validated in stages, each failing stage answering with its own code (400,
 * the model's code, then 406), and a new zone is applied to the system only after the save
 * succeeds. Migration folds an older layer's single server into the servers list, keeping the
 * other stored servers after it.
 */
#include "controllers/system/SntpController.h"

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/Sntp.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "sntp";
const char* const MODEL_NAME = "sntp";
const char* const COLLECTION = "sntp";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_POLLING_TIME = "pollingTime";
const char* const KEY_SERVERS = "servers";
const char* const KEY_SERVER = "server";
const char* const KEY_TIME_ZONE = "timeZone";
const char* const KEY_TIME_ZONES = "timeZones";
// Inclusive bounds used by pollingTimeRefusal; the upper bound has four digits, so any longer
// digit string is refused outright.
const unsigned MIN_POLLING_TIME = 5;
const unsigned MAX_POLLING_TIME = 1440;
const char* const ZONE_FOLDER = "/usr/share/zoneinfo/";
const char* const ZONE_LINK = "/var/run/localtime";
const char* const ZONE_NAME_FILE = "/var/run/timezone";

// The polling time as a request gives it: digits only, within the range.
// Empty when it passes, else the refusal text.
std::string pollingTimeRefusal(const Json::Value& value) {
    std::string text;
    const bool hasText = scalarText(value, text);
    // A null value gives empty text and is not refused here; a request value that yields no text
    // at all, such as an array, is refused below as not a number.
    if (hasText && text.empty()) return std::string();
    if (!hasText || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::string("[") + KEY_POLLING_TIME + "] value is not number";
    }
    // Leading zeros are dropped before the digits are counted. "0030" becomes "30" and passes;
    // "00000" becomes "0" and is refused as below 5.
    const std::size_t significant = text.find_first_not_of('0');
    const std::string digits = significant == std::string::npos ? "0" : text.substr(significant);
    // More digits than the range's bound can never be within it.
    const bool inRange = digits.size() <= 4 && std::stoul(digits) >= MIN_POLLING_TIME &&
                         std::stoul(digits) <= MAX_POLLING_TIME;
    // Example: "99999" has five digits and fails before any conversion, so stoul only ever sees at
    // most four digits. "1441" converts but fails the upper bound.
    if (inRange) return std::string();
    return NRV::Text::printf("[%s] value is out of range [%d-%d]", KEY_POLLING_TIME, static_cast<int>(MIN_POLLING_TIME),
                             static_cast<int>(MAX_POLLING_TIME));
}

// The zone has passed the model's check, so it is a line of the zone list;
// it still reaches the tools only as an argument.
void applyTimeZone(const std::string& zone) {
    // The arguments go to ln as a list, not through a shell. With -sf an existing link is replaced
    // so that it points at the zone's file under the zone folder.
    NRV::System::execute("ln", {"-sf", ZONE_FOLDER + zone, NRV::Paths::map(ZONE_LINK)});
    NRV::System::writeFileAtomic(NRV::Paths::map(ZONE_NAME_FILE), zone + "\n");
    NRV_LOG_DEBUG("[SNTPCTRL] Timezone now set to %s", zone.c_str());
    NRV::System::execute("save_hwclock", {});
}

}  // namespace

SntpController::SntpController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

SntpController::~SntpController() = default;

bool SntpController::doGet(const std::string& path, const Json::Value&) {
    response.setSuccess();
    // Any path that contains "timeZones", not only an exact one, answers with the list alone and
    // never reads the database.
    if (path.find(KEY_TIME_ZONES) != std::string::npos) {
        response.setResult(readTimeZones());
        return true;
    }
    Json::Value node = getReadDatabase().get(path, Json::Value::nullSingleton());
    // At the entry point a null read becomes an object holding only the list, since indexing a
    // null JsonCpp value turns it into an object. So the 404 below is reached only for other
    // paths.
    if (path == ENTRY_POINT && (node.isObject() || node.isNull())) node[KEY_TIME_ZONES] = readTimeZones();
    if (node.isNull()) {
        response.setError("Sntp [" + path + "] data not found", 404);
        return false;
    }
    response.setResult(node);
    return true;
}

const NRV::API::Response& SntpController::getDefaults(const std::string& path, const Json::Value& request) {
    Controller::getDefaults(path, request);
    Json::Value defaults = response.getResult();
    // Only an object default gets the list; any other result of the base class is passed on
    // unchanged.
    if (defaults.isObject()) {
        defaults[KEY_TIME_ZONES] = readTimeZones();
        response.setResult(defaults);
    }
    return response;
}

bool SntpController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    Sntp model;
    NRV_LOG_DEBUG("[SNTP] [%s]:%s", NRV::Text::forLog(path).c_str(), NRV::Text::forLog(data.toStyledString()).c_str());
    if (!data.isObject()) {
        response.setError("Sntp settings must be a JSON object", 400);
        return false;
    }
    // The model judges the set of member names before any value is looked at, and its error text
    // and code go into the response unchanged.
    if (!model.validateAllSet(data.getMemberNames())) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    // The polling time is checked here, before the model, and only when the request names it. A
    // refusal answers 406.
    if (data.isMember(KEY_POLLING_TIME)) {
        const std::string refusal = pollingTimeRefusal(data[KEY_POLLING_TIME]);
        if (!refusal.empty()) {
            response.setError(refusal, 406);
            return false;
        }
    }
    // The data is saved only after setData and validation succeed; the zone application below
    // depends on this save having happened.
    if (!model.setData(data) || !model.validateAndSave()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    // The zone is applied only after a successful save and only when the request names it. By then
    // it has passed the model's check against the zone list.
    if (data.isMember(KEY_TIME_ZONE)) applyTimeZone(data[KEY_TIME_ZONE].asString());
    response.setSuccess();
    return true;
}

bool SntpController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    const Json::Value* changes = NRV::API::findMember(delta, COLLECTION);
    // A delta without an sntp object leaves the destination as it is and still reports success.
    if (changes == nullptr || !changes->isObject()) return true;
    const Json::Value* server = NRV::API::findMember(*changes, KEY_SERVER);
    if (server == nullptr || !server->isString()) {
        // Member by member, so that members a newer default layer brings stay.
        Json::Value& settings = destination[COLLECTION];
        if (!settings.isObject()) settings = Json::Value(Json::objectValue);
        for (const std::string& key : changes->getMemberNames()) settings[key] = (*changes)[key];
        return true;
    }
    const std::string first = server->asString();
    // An empty server string ends the migration with no change at all, so the delta's other
    // members are not carried over either.
    if (first.empty()) return true;
    if (!destination[COLLECTION].isObject()) destination[COLLECTION] = Json::Value(Json::objectValue);
    Json::Value& settings = destination[COLLECTION];
    Json::Value servers(Json::arrayValue);
    servers.append(first);
    // Example: server "a" with stored servers ["b","a"] gives ["a","b"]. The migrated server leads
    // and its earlier copy is removed, while elements that are not scalars are kept as they are.
    if (settings[KEY_SERVERS].isArray()) {
        for (const Json::Value& known : settings[KEY_SERVERS]) {
            std::string text;
            if (!scalarText(known, text) || text != first) servers.append(known);
        }
    }
    settings[KEY_SERVERS] = servers;
    // Only what the older layer holds: a null would fail every later check.
    for (const char* key : {KEY_ENABLED, KEY_POLLING_TIME, KEY_TIME_ZONE}) {
        // In this branch only these three members and the server are taken from the delta; any
        // other member is not copied.
        const Json::Value* value = NRV::API::findMember(*changes, key);
        if (value != nullptr) settings[key] = *value;
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
