/*
 * Serves the "snmp" entry point on top of the generic controller. Every edit, add and remove first
 * passes checkApiVersion. Reads of "snmp/oids" and "snmp/downloadmib" come from the shared Snmp
 * identity table, and an add to "snmp/sendtesttrap" builds a snmptrap command from the stored Snmp
 * settings and runs it. Edits drop the generated engine ID and the version marker before the base
 * merge. Migration validates the stored collection, compares versions, and either merges the delta
 * directly or rebuilds the v1 layout into v2 users, receivers and engine IDs, one validated step
 * at a time.
 */
#include "controllers/system/SnmpController.h"

#include <cstdlib>

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/Snmp.h"
#include "core/JsonPath.h"
#include "core/ModelFactory.h"
#include "core/Notifiers.h"
#include "session/Response.h"
#include "core/Downloads.h"

namespace NRV {
namespace GWX {

namespace {

const char* const COLLECTION = "snmp";
const unsigned API_VERSION = 2;
const char* const MIB_ERROR = "Failed to setup MIB download";
const char* const TRAP_ERROR = "Error sending test SNMP trap";
const char* const MASK = "********";

// A function-local static shared by setFallbackCommunity, getFallbackCommunity and communityOr; it
// is created with its default on the first call.
std::string& fallbackCommunity() {
    static std::string community = "vireon";
    return community;
}

// The last element of a request path split at "/" when it has exactly two.
bool isSubRequest(const std::string& path, const std::string& word) {
    // True only when the path has exactly one slash and the text after it equals word: "snmp/oids"
    // matches "oids", while "snmp/oids/x" and a bare "oids" do not.
    const std::size_t slash = path.find('/');
    return slash != std::string::npos && path.find('/', slash + 1) == std::string::npos &&
           path.substr(slash + 1) == word;
}

bool isSecretKey(const std::string& key) {
    // These are the keys whose non-empty string values maskSecrets replaces. They include the old
    // v1 names "password" and "roCommunity", so both layouts can be logged.
    return key == "community" || key == "authPass" || key == "privPass" || key == "password" ||
           key == "roCommunity";
}

// Every settings dump in the migration logs passes through here, so secrets are masked before
// forLog sees them.
std::string styled(const Json::Value& value) { return SnmpController::maskSecrets(value).toStyledString(); }

// An empty text, or a missing member read as null, gives the fallback.
Json::Value communityOr(const Json::Value& community) {
    // Only an empty string is replaced; any other value, null included, is returned unchanged.
    if (community.isString() && community.asString().empty()) return fallbackCommunity();
    return community;
}

}  // namespace

SnmpController::SnmpController() : Controller(Builder("snmp", "snmp").build()) {}

SnmpController::~SnmpController() = default;

void SnmpController::setFallbackCommunity(const std::string& community) { fallbackCommunity() = community; }

const std::string& SnmpController::getFallbackCommunity() { return fallbackCommunity(); }

Json::Value SnmpController::maskSecrets(const Json::Value& settings) {
    // Works on a copy, so the caller's settings keep their secrets. An empty secret stays empty,
    // so the log still shows that none is set. A secret key holding an object or array is walked
    // like any other member.
    Json::Value copy = settings;
    if (copy.isObject()) {
        for (const std::string& key : copy.getMemberNames()) {
            if (isSecretKey(key) && copy[key].isString() && !copy[key].asString().empty()) {
                copy[key] = MASK;
            } else {
                copy[key] = maskSecrets(copy[key]);
            }
        }
    } else if (copy.isArray()) {
        for (Json::Value& element : copy) element = maskSecrets(element);
    }
    return copy;
}

bool SnmpController::checkApiVersion(const Json::Value& data) {
    const Json::Value* version = data.isObject() ? NRV::API::findMember(data, "version") : nullptr;
    // Only an unsigned integer "version" is checked. A missing member, a string such as "2" or a
    // negative number all pass, while 1 gives "SNMP API version [1] is not supported." with code
    // 400.
    if (version == nullptr || !(version->isUInt() && version->isIntegral())) return true;
    if (version->asUInt() == API_VERSION) return true;
    response.setError("SNMP API version [" + std::to_string(version->asUInt()) + "] is not supported.", 400);
    return false;
}

bool SnmpController::preEdit(const std::string&, const Json::Value& data, const Json::Value&) {
    return checkApiVersion(data);
}

bool SnmpController::preAdd(const std::string&, const Json::Value& data, const Json::Value&) {
    return checkApiVersion(data);
}

// A removal carries no data, so the request itself is checked.
bool SnmpController::preRemove(const std::string&, const Json::Value& request) { return checkApiVersion(request); }

bool SnmpController::doGet(const std::string& path, const Json::Value& request) {
    NRV_LOG_DEBUG("[SNMPCNTR] doGet [%s]", NRV::Text::forLog(path).c_str());
    // Both sub-requests need exactly "snmp/<word>"; any other path falls through to the generic
    // collection read.
    if (isSubRequest(path, "downloadmib")) return doGetMibDownload();
    if (isSubRequest(path, "oids")) return getOids();
    return Controller::doGet(path, request);
}

bool SnmpController::getOids() {
    response.setResult(Snmp::getOidTable());
    response.setSuccess();
    return true;
}

bool SnmpController::doGetMibDownload() {
    NRV_LOG_DEBUG("[SNMPCNTR] doGetMibDownload");
    const std::string mibFile = Snmp::getMibFile();
    // The download name is the part after the last slash: "/var/www/mibs.zip" gives "mibs.zip".
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
    const NRV::API::DownloadPlace place(mibFile.substr(mibFile.rfind('/') + 1));
    // The place is prepared before the copy; the copy then goes from the mapped archive path to
    // the place's mapped file.
    if (!place.ready()) {
        NRV_LOG_ERROR("[SNMP] Failed to setup MIB download");
        response.setError(MIB_ERROR, 500);
        return false;
    }
    // An empty path from an unfilled identity table also fails here. On any failure the prepared
    // place is discarded before the error is reported.
    if (mibFile.empty() || NRV::System::execute("cp", {NRV::Paths::map(mibFile), place.mappedFile()}) != 0) {
        NRV_LOG_ERROR("[SNMP] Failed to copy MIB files for download");
        place.discard();
        response.setError(MIB_ERROR, 500);
        return false;
    }
    // On success the file is kept for the download and only marked for later removal. The response
    // names it with type "file" instead of carrying a JSON result.
    place.removeLater();
    response[NRV::API::Response::KEY_TYPE] = "file";
    response[NRV::API::Response::KEY_FILE] = place.file();
    response.setSuccess();
    return true;
}

bool SnmpController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    NRV_LOG_DEBUG("[SNMPCNTR] doEdit [%s]", NRV::Text::forLog(path).c_str());
    // The generated default engine ID is never changed through the API.
    Json::Value edit = data;
    if (edit.isObject()) {
        // On a non-const Json::Value, operator[] adds a null "traps" member when there was none.
        // The next line removes that null again, along with a "traps": null sent by the client, so
        // the base merge never sees either.
        if (edit["traps"].isObject()) edit["traps"].removeMember("engineIdDefault");
        if (edit.isMember("traps") && edit["traps"].isNull()) edit.removeMember("traps");
        // engineIdDefault is also dropped when it is sent at the top level.
        edit.removeMember("engineIdDefault");
        // The API version marker was checked before; it is no setting.
        edit.removeMember("version");
    }
    return Controller::doEdit(path, edit, request);
}

bool SnmpController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    NRV_LOG_DEBUG("[SNMPCNTR] doAdd [%s]", NRV::Text::forLog(path).c_str());
    // Every other add path goes to the generic controller. A failed test trap reports only the
    // generic TRAP_ERROR with code 400; the actual reason is only in the log.
    if (!isSubRequest(path, "sendtesttrap")) return Controller::doAdd(path, data, request);
    if (!doAddSendTestTrap(data)) {
        response.setError(TRAP_ERROR, 400);
        return false;
    }
    response.setSuccess();
    return true;
}

bool SnmpController::doAddSendTestTrap(const Json::Value& data) {
    NRV_LOG_DEBUG("[SNMPCNTR] doAddSendTestTrap traps");
    // Default-constructed, so the trap uses the stored receivers and engine ID rather than the
    // request; the request only names the receiver through "label".
    Snmp snmp;
    std::string error;
    std::vector<std::string> arguments;
    std::string display;
    if (!snmp.composeTestTrapCommand(data, error, arguments, display)) {
        NRV_LOG_ERROR("[SNMPCNTR] %s", error.c_str());
        return false;
    }
    NRV_LOG_DEBUG("[SNMPCNTR] Sending trap [%s]", display.c_str());
    std::string output;
    // The arguments go to execute as a list, one per element, while display, with secrets masked,
    // is used only in the logs. Any nonzero exit status counts as failure.
    const int result = NRV::System::execute("snmptrap", arguments, output);
    if (result != 0) {
        NRV_LOG_ERROR("[SNMPCNTR] Failed to execute [%s] code [%d]", display.c_str(), result);
        return false;
    }
    NRV_LOG_DEBUG("[SNMPCNTR] Trap has been sent");
    return true;
}

bool SnmpController::doApplyNow() {
    NRV_LOG_DEBUG("[SNMPCNTR] doApplyNow");
    // The trailing " &" runs the restart in the background. A -1 is only logged, and the method
    // still returns true.
    if (NRV::System::runShell(NRV::System::shellCommand("/etc/init.d/snmpd", {"restart"}) + " &") == -1) {
        NRV_LOG_ERROR("[SNMP] Failed to restart SNMP services");
    }
    return true;
}

bool SnmpController::validateCandidate(const Json::Value& candidate, std::string& error) {
    // A fresh model comes from the factory on each call, so nothing from a previous candidate
    // carries over.
    AutoPtr<NRV::API::Model> model(getModelFactory().create(getModelName()));
    if (!model) {
        error = "Model [" + getModelName() + "] does not exist";
        return false;
    }
    *model = candidate;
    const bool valid = model->isValid();
    // error is overwritten with the model's text on every call, so a text left by an earlier
    // candidate does not remain.
    error = model->getError();
    return valid;
}

bool SnmpController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    NRV_LOG_DEBUG("[SNMPCNTR] doMigrate");
    // A controller without a model has nothing to migrate and succeeds.
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[SNMPCNTR][MIGRATION] Model [%s] does not exist. Skipping migration.", getModelName().c_str());
        return false;
    }
    // A delta without the "snmp" collection leaves the destination unchanged and still counts as
    // success.
    const Json::Value* changes = NRV::API::findMember(delta, COLLECTION);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] Delta layer does not contain collection [%s]. Skipping.", COLLECTION);
        return true;
    }
    if (!destination.isObject()) {
        NRV_LOG_ERROR("[SNMPCNTR][MIGRATION] model [%s] migration failed. Collection is invalid in the base layer [%s]",
                      getModelName().c_str(), "base layer is not an object");
        return false;
    }
    // This is a reference into destination, so every later step, including the v1-to-v2 rebuild,
    // writes straight into it. Non-const operator[] adds a null member when the collection is
    // missing.
    Json::Value& base = destination[COLLECTION];
    Json::Value old = *changes;
    NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] new=%s", NRV::Text::forLog(styled(base)).c_str());
    NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] old=%s", NRV::Text::forLog(styled(old)).c_str());

    *model = base;
    // The base layer must be valid on its own before anything from the delta is laid over it.
    if (!model->isValid()) {
        NRV_LOG_ERROR("[SNMPCNTR][MIGRATION] model [%s] migration failed. Collection is invalid in the base layer [%s]",
                      getModelName().c_str(), model->getError().c_str());
        return false;
    }
    // The same model object is reused: loading old replaces the base data, so baseVersion must be
    // read first.
    const unsigned baseVersion = model->getVersion();
    *model = old;
    const unsigned oldVersion = model->getVersion();
    NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] newVers=%u oldVers=%u", baseVersion, oldVersion);
    // A base newer than the model's supported version is refused; a delta older than the base is
    // allowed.
    if (model->getSupportedVersion() < baseVersion) {
        NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] update failed due to unsupported version");
        return false;
    }
    // Only the step from 1 to 2 rewrites the layout, as with a delta of version 1 over a base of
    // version 2. Every other pair, such as 2 over 2, is merged as it stands.
    if (oldVersion == 1 && baseVersion == 2) return doMigrateV1toV2(base, old);

    NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] No migration work needed. Applying delta.");
    // Removing "__v" from the local copy first keeps the merge from carrying the delta's version
    // marker into base.
    if (old.isObject()) old.removeMember("__v");
    int32_t code = 0;
    std::string error;
    const bool merged = NRV::API::Model::mergeChecked(base, old, code, error, true);
    if (!merged) {
        NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] update failed applying changes from delta layer");
        NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] [%s] [%d] ", error.c_str(), code);
    }
    return merged;
}

bool SnmpController::doMigrateV1toV2(Json::Value& base, const Json::Value& delta) {
    NRV_LOG_DEBUG("[SNMPCNTR] doMigrateV1toV2");
    // Each step works on a copy and keeps it only when the whole collection
    // is still valid; reading through a constant view yields null for a
    // member the old settings lack, which the validation refuses.
    const Json::Value& old = delta;
    std::string error;
    // On success base takes the candidate, so each later step builds on everything kept so far. On
    // failure base is untouched, and error holds the reason for the warning.
    auto tryCandidate = [this, &base, &error](const Json::Value& candidate) {
        if (!validateCandidate(candidate, error)) return false;
        base = candidate;
        return true;
    };
    const Json::Value& oldV1V2c = old["snmpV1V2c"];
    const Json::Value& oldV3 = old["snmpV3"];
    const Json::Value& oldTraps = old["traps"];

    // Iterating a null value yields nothing, so old settings without allowed addresses add none.
    // Each address is tried alone, so one invalid or duplicate entry drops only itself; only
    // address and prefix are copied.
    for (const Json::Value& entry : oldV1V2c["allowedAddresses"]) {
        NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] migrating allowed address [%s]", NRV::Text::forLog(styled(entry)).c_str());
        Json::Value candidate = base;
        Json::Value address(Json::objectValue);
        address["address"] = entry["address"];
        address["prefix"] = entry["prefix"];
        candidate["server"]["allowedAddresses"].append(address);
        if (!tryCandidate(candidate)) {
            NRV_LOG_WARNING(
                "[SNMPCNTR][MIGRATION] skipping allowed address [%s] on migration due to failed validation [%s]",
                NRV::Text::forLog(styled(entry)).c_str(), error.c_str());
        }
    }

    bool serverEnabled = false;
    {
        NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] migrating SNMP v1v2c settings [%s]",
                      NRV::Text::forLog(styled(oldV1V2c)).c_str());
        Json::Value user(Json::objectValue);
        user["label"] = "SNMP v1v2c";
        user["enabled"] = oldV1V2c["enabled"];
        user["version"] = "v1v2c";
        // Every member in the user string list must be a string even for a v1v2c user, so the
        // unused v3 members are set to empty text.
        for (const char* key : {"username", "authProto", "authPass", "privProto", "privPass"}) user[key] = "";
        // roCommunity becomes the community, and an empty one is replaced by the fallback
        // community.
        user["community"] = communityOr(oldV1V2c["roCommunity"]);
        Json::Value candidate = base;
        candidate["server"]["users"].append(user);
        if (tryCandidate(candidate)) {
            // The server is enabled later only if this user was kept; the flag comes from the old
            // v1v2c "enabled".
            serverEnabled = oldV1V2c["enabled"].asBool();
        } else {
            NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] skipping v1v2c server user due to failed validation [%s]",
                            error.c_str());
        }
    }
    {
        NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] migrating SNMP v3 settings [%s]",
                      NRV::Text::forLog(styled(oldV3)).c_str());
        Json::Value user(Json::objectValue);
        user["label"] = "SNMP v3";
        user["enabled"] = oldV3["enabled"];
        user["version"] = "v3";
        user["username"] = oldV3["username"];
        // The old v3 settings had one password and no protocol choice, so MD5 and that password
        // become the authentication, and privacy stays empty. An enabled user with a username
        // under 5 characters or a password under 8 fails validation and is skipped entirely.
        user["authProto"] = "MD5";
        user["authPass"] = oldV3["password"];
        for (const char* key : {"privProto", "privPass", "community"}) user[key] = "";
        Json::Value candidate = base;
        candidate["server"]["users"].append(user);
        if (tryCandidate(candidate)) {
            // This only sets the flag and never clears it: with v1v2c disabled and v3 enabled, the
            // server still ends up enabled.
            if (oldV3["enabled"].isBool() && oldV3["enabled"].asBool()) serverEnabled = true;
        } else {
            NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] skipping v3 server user due to failed validation [%s]",
                            error.c_str());
        }
    }

    bool trapsEnabled = false;
    {
        NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] migrating SNMP trap settings");
        Json::Value receiver(Json::objectValue);
        receiver["label"] = "SNMP Trap";
        receiver["enabled"] = oldTraps["enabled"];
        for (const char* key : {"username", "authProto", "authPass", "privProto", "privPass", "community"}) {
            receiver[key] = "";
        }
        receiver["address"] = oldTraps["ipAddress"];
        // On this platform, receiver validation requires all six event members as booleans, with
        // at least one true when enabled, so all six are set.
        if (Notifiers::instance().getPlatform() == Notifiers::TVK) {
            for (const char* key :
                 {"eventsAuth", "eventsChassis", "eventsConf", "eventsLink", "eventsSecurity", "eventsWan"}) {
                receiver[key] = true;
            }
        }
        // Any version other than v1, v2c or v3 leaves "version" unset and keeps the label "SNMP
        // Trap".
        const std::string version = oldTraps["version"].isString() ? oldTraps["version"].asString() : "";
        if (version == "v1") {
            receiver["label"] = "SNMP Trap v1";
            receiver["version"] = "v1";
            receiver["community"] = communityOr(oldTraps["snmpV1"]["community"]);
        } else if (version == "v2c") {
            receiver["label"] = "SNMP Trap v2c";
            receiver["version"] = "v2c";
            receiver["community"] = communityOr(oldTraps["snmpV2c"]["community"]);
        } else if (version == "v3") {
            receiver["label"] = "SNMP Trap v3";
            receiver["version"] = "v3";
            receiver["username"] = oldTraps["snmpV3"]["username"];
            receiver["authProto"] = "MD5";
            receiver["authPass"] = oldTraps["snmpV3"]["password"];
        }
        Json::Value candidate = base;
        candidate["traps"]["receivers"].append(receiver);
        if (tryCandidate(candidate)) {
            // As with the server, traps are enabled at the end only when this receiver was kept.
            trapsEnabled = oldTraps["enabled"].asBool();
        } else {
            NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] skipping trap destination due to failed validation [%s]",
                            error.c_str());
        }
    }
    {
        const Json::Value& oldV3Traps = oldTraps["snmpV3"];
        Json::Value candidate = base;
        candidate["traps"]["engineIdDefault"] = oldV3Traps["engineIdDefault"];
        candidate["traps"]["engineId"] = oldV3Traps["engineId"];
        // An empty old engine ID takes the old default. If validation refuses the pair, base keeps
        // its own engine IDs.
        if (oldV3Traps["engineId"].isString() && oldV3Traps["engineId"].asString().empty()) {
            candidate["traps"]["engineId"] = oldV3Traps["engineIdDefault"];
            NRV_LOG_DEBUG("[SNMPCNTR][MIGRATION] Engine ID is set from default");
        }
        if (!tryCandidate(candidate)) {
            NRV_LOG_WARNING(
                "[SNMPCNTR][MIGRATION] skipping forcing trap Engine ID migration due to failed validation [%s]",
                error.c_str());
        }
    }
    // The enabled flags are set last, each as its own step once the users and receivers are in
    // place, so a refusal here still keeps everything migrated before.
    if (serverEnabled) {
        Json::Value candidate = base;
        candidate["server"]["enabled"] = true;
        if (!tryCandidate(candidate)) {
            NRV_LOG_WARNING(
                "[SNMPCNTR][MIGRATION] skipping forcing SNMP server \"enabled\" due to failed validation [%s]",
                error.c_str());
        }
    }
    if (trapsEnabled) {
        Json::Value candidate = base;
        candidate["traps"]["enabled"] = true;
        if (!tryCandidate(candidate)) {
            NRV_LOG_WARNING("[SNMPCNTR][MIGRATION] skipping Traps \"enabled\" due to failed validation [%s]",
                            error.c_str());
        }
    }
    // Returns true even when steps were skipped; the skipped parts appear only in the warnings.
    return true;
}

}  // namespace GWX
}  // namespace NRV
