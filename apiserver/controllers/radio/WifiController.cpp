/*
 * Serves /api/wifi: GET answers settings from the database or the scanner's list, and adds the
 * networks in range and the chip facts to the whole collection. Migration merges a delta layer's
 * "wifi" object over the stored one and renames obsolete regions. Applying starts the wireless
 * configuration script in the background. The scanner member only starts on a GET of the network
 * list.
 */
#include "controllers/radio/WifiController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/WifiKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

using namespace WifiKeys;

const char* const APPLY_SCRIPT = "/etc/init.d/wireless-conf";
// Only the presence of this request member matters; its value is never read.
const char* const NO_SCAN = "noscan";

// A function-local static is built on first call, so it reads COLLECTION after that string is
// initialized; the resulting path is "wifi/networks".
const std::string& networksPath() {
    static const std::string path = COLLECTION + "/networks";
    return path;
}

// Regions of older firmware and the region that covers them now.
const struct {
    const char* old;
    const char* current;
} RENAMED_REGIONS[] = {{"France", "Europe"}, {"Norway", "Europe"}, {"All", "USA"}};

}  // namespace

WifiController::WifiController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

// The scanner member stops its worker before the controller base goes.
WifiController::~WifiController() = default;

bool WifiController::isSupported(const std::string&, const Json::Value&) {
    return System().hasCapability(SystemRecord::CAPABILITY_WIFI);
}

bool WifiController::doGet(const std::string& path, const Json::Value& request) {
    const System system;
    // Any request that carries the member, whatever its value, turns the scan off for this answer.
    const bool scanWanted = NRV::API::findMember(request, NO_SCAN) == nullptr;
    NRV_LOG_DEBUG("[WIFICTRL] doGet %s", scanWanted ? "with scan" : "without scan");

    Json::Value answer;
    if (path == networksPath()) {
        // start() comes before the read so that the first request begins the worker. The answer is
        // whatever list the scanner holds now, without waiting for a scan to finish.
        m_scanner.start();
        answer = m_scanner.getData(0);
    } else {
        // A missing path reads as null here and becomes the 404 below.
        answer = getReadDatabase().get(path, Json::Value::nullSingleton());
    }
    if (answer.isNull()) {
        response.setError("Wifi [" + path + "] data not found", 404);
        return false;
    }

    // The extra members are added only for the whole collection, never for sub-paths such as
    // "wifi/ap".
    if (path == COLLECTION && answer.isObject()) {
        if (scanWanted && NRV::API::isTrueMember(NRV::API::memberOrNull(answer, KEY_CLIENT), KEY_ENABLED)) {
            NRV_LOG_DEBUG("[WIFICTRL] scanner get");
            answer[KEY_NETWORKS] = m_scanner.getData(0);
        } else {
            // "networks" is always present in the answer, as an empty array when the client is off
            // or "noscan" was given.
            answer[KEY_NETWORKS] = Json::Value(Json::arrayValue);
        }
        const Json::Value& hardware = NRV::API::memberOrNull(system, SystemRecord::KEY_HARDWARE_VERSION);
        // A hardware version that is not a string counts as "", which falls through to the last
        // chip branch.
        addChipFacts(system.hasCapability(SystemRecord::CAPABILITY_WIFI), hardware.isString() ? hardware.asString() : "",
                     answer);
    }
    response.setSuccess();
    response.setResult(answer);
    return true;
}

void WifiController::addChipFacts(bool hasWifi, const std::string& hardwareVersion, Json::Value& answer) {
    // Without Wi-Fi, the answer gets only chipType "unknown" and no "dual_band". Otherwise
    // prefixes are tried in order. For example, "GWX7-1" gives mt7622 with no dual band, while
    // "GWX-0.2" matches nothing and gives rs9113 with dual band.
    answer[KEY_CHIP_TYPE] = CHIP_UNKNOWN;
    if (!hasWifi) return;
    if (hardwareVersion == "GWX-0.0" || hardwareVersion == "GWX-0.1") {
        answer[KEY_CHIP_TYPE] = CHIP_WL12XX;
        answer[KEY_DUAL_BAND] = false;
    } else if (Text::startsWith(hardwareVersion, "BRSGW3")) {
        answer[KEY_CHIP_TYPE] = CHIP_WL18XX;
        answer[KEY_DUAL_BAND] = true;
    } else if (Text::startsWith(hardwareVersion, "GWX7") || Text::startsWith(hardwareVersion, "GWX2")) {
        answer[KEY_CHIP_TYPE] = CHIP_MT7622;
        answer[KEY_DUAL_BAND] = false;
    } else {
        answer[KEY_CHIP_TYPE] = CHIP_RS9113;
        answer[KEY_DUAL_BAND] = true;
    }
}

bool WifiController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[WIFICONTROLLER][MIGRATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[WIFICONTROLLER][MIGRATION] Model [%s] does not exist.  Skipping migration.",
                      getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    // A delta that does not touch this collection leaves the destination unchanged and still
    // counts as success.
    if (changes == nullptr) {
        NRV_LOG_WARNING("[WIFICONTROLLER][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        collection.c_str());
        return true;
    }
    // Only an object, or a null that becomes one on assignment, can take the collection member.
    if (!destination.isObject() && !destination.isNull()) {
        NRV_LOG_WARNING("[WIFICONTROLLER][MIGRATION] The layer cannot hold the collection [%s]", collection.c_str());
        return false;
    }
    // A collection that is not an object (a damaged layer) cannot take the
    // members; the older layer's settings then stand alone.
    const Json::Value* stored = NRV::API::findMember(destination, collection);
    // A copy is merged, so a failed merge leaves the destination untouched.
    Json::Value merged = stored != nullptr && stored->isObject() ? *stored : Json::Value(Json::objectValue);
    int32_t code = 0;
    std::string error;
    if (!NRV::API::Model::mergeChecked(merged, *changes, code, error, true)) {
        NRV_LOG_WARNING("[WIFICONTROLLER][MIGRATION] update failed applying changes from delta layer");
        // Saved-network passwords and keys stay out of the log.
        NRV_LOG_WARNING("[WIFICONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", error.c_str(), code,
                        NRV::Text::forLog(NRV::API::LogRedaction::redactJson(merged).toStyledString()).c_str());
        return false;
    }
    // Renaming after the merge rewrites an old region whether it came from the stored layer or
    // from the delta.
    renameOldRegion(merged);
    destination[collection] = merged;
    return true;
}

void WifiController::renameOldRegion(Json::Value& collection) {
    Json::Value* ap = NRV::API::findMember(collection, KEY_AP);
    Json::Value* region = ap != nullptr ? NRV::API::findMember(*ap, KEY_REGION) : nullptr;
    // Only a string region is compared; a missing or non-string region is left as it is.
    if (region == nullptr || !region->isString()) return;
    for (const auto& renamed : RENAMED_REGIONS) {
        if (region->asString() != renamed.old) continue;
        *region = renamed.current;
        NRV_LOG_DEBUG("[WIFICONTROLLER][MIGRATION] %s was replaced by %s", renamed.old, renamed.current);
        return;
    }
}

bool WifiController::doApplyNow() {
    NRV_LOG_WARNING("[WIFICTRL] Applying wifi configurations NOW!");
    // The trailing " &" lets the request return without waiting for the restart. The shell's
    // result is not checked, so this always answers true.
    NRV::System::runShell(NRV::System::shellCommand(APPLY_SCRIPT, {"restart"}) + " &");
    return true;
}

}  // namespace GWX
}  // namespace NRV
