/*
 * Serves the "dhcp" entry point. Reads return the stored settings with live leases added; the
 * leases are parsed from the lease daemon's per-interface files. Add, edit and remove split the
 * path into segments and load a fresh Dhcp model over the stored collection. They change that
 * model's data and finish in answerModel, which validates and saves the whole collection. Removing
 * a lease runs the release tool and leaves the settings untouched. doMigrate copies the server
 * lists from a delta layer, and renameServerInterface moves the server on "eth0" to a new
 * interface name, in memory only.
 */
#include "controllers/network/DhcpController.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/JsonPath.h"
#include "core/ModelFactory.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "dhcp";
const char* const COLLECTION = "dhcp";
const char* const KEY_SERVERS = "dhcps";
const char* const KEY_SERVERS6 = "dhcp6s";
const char* const KEY_FIXED = "fixedAddresses";
const char* const KEY_LEASES = "leases";
const char* const KEY_INTERFACE = "interface";
const char* const LEASE_FILE_PREFIX = "/var/config/dnsmasq_dhcp_";
const char* const LEASE_FILE_SUFFIX = ".leases";
const char* const RELEASE_TOOL = "dhcp_release";
// Positions beyond this many digits name no entry of any list.
const std::size_t MAX_POSITION_DIGITS = 9;

// Only these two list names may appear as the second path segment of an edit, add or remove.
bool isServerList(const std::string& name) { return name == KEY_SERVERS || name == KEY_SERVERS6; }

// A position segment: decimal digits only.
bool parsePosition(const std::string& segment, Json::ArrayIndex& position) {
    // The nine-digit cap keeps the largest accepted value, 999999999, below 2^32. stoul therefore
    // never throws, and the cast to ArrayIndex never truncates. Signs, spaces and empty segments
    // are refused; leading zeros are accepted, so "07" reads as 7.
    if (segment.empty() || segment.size() > MAX_POSITION_DIGITS ||
        segment.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    position = static_cast<Json::ArrayIndex>(std::stoul(segment));
    return true;
}

// The server entry that list `listName` holds at `segment`, or none.
Json::Value* serverAt(Json::Value& model, const std::string& listName, const std::string& segment) {
    Json::ArrayIndex position = 0;
    Json::Value* list = NRV::API::findMember(model, listName);
    if (!isServerList(listName) || list == nullptr || !list->isArray() || !parsePosition(segment, position) ||
        position >= list->size()) {
        return nullptr;
    }
    // Points into the model's own data, so writes through it are saved with the model.
    return &(*list)[position];
}

// Used only in log lines. If localtime_r fails, the result is the empty text.
std::string localTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    if (localtime_r(&time, &parts) != nullptr) std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &parts);
    return text;
}

}  // namespace

Json::Value parseLeases(const std::string& text, int64_t now) {
    Json::Value leases(Json::arrayValue);
    std::size_t offset = 0;
    std::string line;
    int record = 0;
    // An empty line ends the file as the daemon writes it.
    while (NRV::Text::getLine(text, offset, line) && !line.empty()) {
        std::vector<std::string> words;
        for (const std::string& word : NRV::Text::split(line, ' ')) {
            if (!word.empty()) words.push_back(word);
        }
        // Words are split on single spaces with empty words dropped, so runs of spaces collapse.
        // Fewer than three words, or exactly three with no trailing space, abandons the rest of
        // the file.
        if (words.size() < 3 || (words.size() == 3 && line.back() != ' ')) {
            NRV_LOG_ERROR("[DHCPCTRL] failed to finish parsing line [%s]", NRV::Text::forLog(line).c_str());
            break;
        }
        // Three words followed by a trailing space are skipped as a lease with no host name and no
        // expiration, and parsing goes on.
        if (words.size() == 3) {
            NRV_LOG_DEBUG("[DHCPCTRL] Missing Host Name and Expiration in Lease File [%s]",
                          NRV::Text::forLog(line).c_str());
            continue;
        }
        const std::string& endText = words[0];
        const std::string& mac = words[1];
        const std::string& ip = words[2];
        // The last word is the client identifier, which is not reported.
        std::string hostName = words[3];
        // With five or more words, the host name joins words 3 to n-2 with single spaces. For
        // example, "1000 <mac> <ip> my pc <id>" gives the host name "my pc".
        for (std::size_t i = 4; i + 1 < words.size(); ++i) hostName += " " + words[i];

        if (!NRV::API::isValidMacAddress(mac)) {
            NRV_LOG_DEBUG("[DHCPCTRL] Parsed Invalid MAC in Lease File [%s]", NRV::Text::forLog(mac).c_str());
            continue;
        }
        if (!NRV::API::isValidIpv4(ip)) {
            NRV_LOG_DEBUG("[DHCPCTRL] Parsed Invalid IP in Lease File [%s]", NRV::Text::forLog(ip).c_str());
            continue;
        }
        // An end time that is no number reads as "now": already expired.
        int64_t end = now;
        // The 18-digit cap keeps stoll inside the int64 range, which needs 19 digits to overflow.
        if (!endText.empty() && endText.size() <= 18 && endText.find_first_not_of("0123456789") == std::string::npos) {
            end = static_cast<int64_t>(std::stoll(endText));
        }
        Json::Value lease(Json::objectValue);
        lease["mac"] = mac;
        lease["ip"] = ip;
        lease["hostName"] = hostName;
        // An end of 0 is reported as "infinite". Otherwise the value is the seconds left; for
        // example, end 1000 and now 400 give 600. A lease that has already ended gives a negative
        // number.
        if (end == 0) {
            lease["expiration"] = "infinite";
        } else {
            lease["expiration"] = static_cast<Json::Int64>(end - now);
        }
        NRV_LOG_DEBUG("[DHCPCTRL] Lease [%d][%s][%s][%s][%lld] (%s)", record, NRV::Text::forLog(mac).c_str(),
                      NRV::Text::forLog(ip).c_str(), NRV::Text::forLog(hostName).c_str(),
                      static_cast<long long>(end - now), localTime(end).c_str());
        // Counts only accepted leases; the count is used only for logging.
        ++record;
        leases.append(lease);
    }
    return leases;
}

DhcpController::DhcpController() : Controller(Builder(ENTRY_POINT, COLLECTION).build()) {}

DhcpController::~DhcpController() = default;

Json::Value DhcpController::getLeases(const std::string& interfaceName) {
    // The name comes from stored settings and becomes part of a path.
    if (!NRV::API::isValidInterfaceName(interfaceName)) return Json::Value(Json::arrayValue);
    // For example, interface "br0" maps to "/var/config/dnsmasq_dhcp_br0.leases" before
    // Paths::map.
    const std::string path = LEASE_FILE_PREFIX + interfaceName + LEASE_FILE_SUFFIX;
    // Missing is what cannot be opened for reading, not merely what is
    // absent: a socket or a file without read access is missing too.
    std::ifstream file(NRV::Paths::map(path), std::ios::binary);
    if (!file.is_open()) {
        NRV_LOG_ERROR("[DHCPCTRL] missing [%s]", NRV::Text::forLog(path).c_str());
        return Json::Value(Json::arrayValue);
    }
    NRV_LOG_DEBUG("[DHCPCTRL] found [%s]", NRV::Text::forLog(path).c_str());
    std::ostringstream text;
    text << file.rdbuf();
    // A read error yields no leases rather than a partial list.
    if (file.bad()) return Json::Value(Json::arrayValue);
    return parseLeases(text.str(), static_cast<int64_t>(std::time(nullptr)));
}

bool DhcpController::doGet(const std::string& path, const Json::Value&) {
    Json::Value result;
    // Reads the stored collection on every request, so leases and settings reflect the current
    // files and database.
    const Json::Value stored = getReadDatabase().get(COLLECTION, Json::Value::nullSingleton());
    const Json::Value* servers = NRV::API::findMember(stored, KEY_SERVERS);
    const bool hasServers = servers != nullptr && servers->isArray();
    // The leases path joins the leases of every IPv4 server in list order. IPv6 servers are not
    // read.
    if (path == std::string(ENTRY_POINT) + "/" + KEY_LEASES) {
        NRV_LOG_DEBUG("[DHCP] dhcps_number :%i", hasServers ? static_cast<int>(servers->size()) : 0);
        Json::Value all(Json::arrayValue);
        if (hasServers) {
            for (const Json::Value& server : *servers) {
                for (const Json::Value& lease : getLeases(NRV::API::Model::numberToString(server[KEY_INTERFACE]))) {
                    all.append(lease);
                }
                NRV_LOG_DEBUG("[DHCP] allLeases %s: ", NRV::Text::forLog(all.toStyledString()).c_str());
            }
        }
        // With no leases at all, the result stays null, so this path answers 404 rather than an
        // empty array.
        if (!all.empty()) result = all;
    } else if (path == ENTRY_POINT) {
        result = Json::Value(Json::objectValue);
        // Copies only these members; an absent one becomes null in the answer. The leases are
        // added to this copy and never stored.
        for (const char* key : {KEY_SERVERS, KEY_SERVERS6, "__v"}) {
            const Json::Value* member = NRV::API::findMember(stored, key);
            result[key] = member != nullptr ? *member : Json::Value();
        }
        NRV_LOG_DEBUG("[DHCP] dhcps_number :%i", hasServers ? static_cast<int>(servers->size()) : 0);
        if (result[KEY_SERVERS].isArray()) {
            for (Json::Value& server : result[KEY_SERVERS]) {
                if (!server.isObject()) continue;
                const std::string name = NRV::API::Model::numberToString(server[KEY_INTERFACE]);
                server[KEY_LEASES] = getLeases(name);
                NRV_LOG_DEBUG("[DHCP] leases inteface %s: %s", name.c_str(),
                              NRV::Text::forLog(server[KEY_LEASES].toStyledString()).c_str());
            }
        }
    }
    NRV_LOG_DEBUG("[DHCP] data :%s", NRV::Text::forLog(result.toStyledString()).c_str());
    // Any path other than the two handled above also ends here with 404.
    if (result.isNull()) {
        response.setError("Dhcp [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(result);
    return true;
}

bool DhcpController::answerModel(Dhcp& model) {
    // Validates the whole collection, not only the changed entry. On refusal, the model's own text
    // and code become the response.
    if (!model.validateAndSave()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    response.setSuccess();
    return true;
}

bool DhcpController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    // Loaded before the path is checked, so every edit starts from the stored collection.
    Dhcp model;
    if (path.empty()) {
        response.setError("path is NULL", 404);
        return false;
    }
    const std::vector<std::string> segments = NRV::API::splitPath(path);
    const std::string listName = segments.size() > 1 ? segments[1] : std::string();
    const bool fixedAddress = segments.size() == 5 && segments[3] == KEY_FIXED;
    // Accepted shapes are list/position (3 segments) and list/position/fixedAddresses/position (5
    // segments). Segment 0 is not compared here.
    if (!isServerList(listName) || (segments.size() != 3 && !fixedAddress)) {
        response.setError("path not found", 404);
        return false;
    }
    Json::Value* server = serverAt(model, listName, segments[2]);
    if (server == nullptr) {
        response.setError("incorrect index", 404);
        return false;
    }
    // Checked after the index, so a bad index answers 404 even when the data is also wrong.
    if (!data.isObject()) {
        response.setError("Dhcp [" + path + "] data must be a JSON object", 400);
        return false;
    }
    if (!fixedAddress) {
        *server = data;
        return answerModel(model);
    }
    Json::ArrayIndex position = 0;
    // A refused fixed-address edit answers with the fixed text "incorrect data" and not the
    // model's message.
    if (!parsePosition(segments[4], position) || !model.editFixedAddress(*server, position, data)) {
        response.setError("incorrect data", 404);
        return false;
    }
    return answerModel(model);
}

bool DhcpController::doAdd(const std::string& path, const Json::Value& data, const Json::Value&) {
    Dhcp model;
    NRV_LOG_DEBUG("[DHCPCTRL] doAdd path: [%s]", NRV::Text::forLog(path).c_str());
    if (path.empty()) {
        response.setError("path is NULL", 404);
        return false;
    }
    const std::vector<std::string> segments = NRV::API::splitPath(path);
    // A single segment targets "dhcps" by default.
    const std::string listName = segments.size() > 1 ? segments[1] : std::string(KEY_SERVERS);
    if (segments.size() == 1 || (segments.size() == 2 && isServerList(listName))) {
        // Null data gets its own message before the object check.
        if (data.isNull()) {
            response.setError("data is NULL", 404);
            return false;
        }
        if (!data.isObject()) {
            response.setError("Dhcp [" + path + "] data must be a JSON object", 400);
            return false;
        }
        Json::Value& list = model[listName];
        // A missing or non-array list is created empty before the append.
        if (!list.isArray()) list = Json::Value(Json::arrayValue);
        list.append(data);
        return answerModel(model);
    }
    // A fixed address can be added to a server in either list, because serverAt accepts both list
    // names.
    if (segments.size() == 4 && segments[3] == KEY_FIXED) {
        Json::Value* server = serverAt(model, listName, segments[2]);
        if (server == nullptr) {
            response.setError("incorrect index", 404);
            return false;
        }
        if (!model.addFixedAddress(*server, data)) {
            response.setError("incorrect data", 404);
            return false;
        }
        return answerModel(model);
    }
    response.setError("data not found", 404);
    return false;
}

bool DhcpController::doRemove(const std::string& path, const Json::Value&) {
    Dhcp model;
    if (path.empty()) {
        response.setError("path is NULL", 404);
        return false;
    }
    const std::vector<std::string> segments = NRV::API::splitPath(path);
    const std::string listName = segments.size() > 1 ? segments[1] : std::string();
    const bool serverShape = segments.size() == 3;
    const bool fixedShape = segments.size() == 5 && segments[3] == KEY_FIXED;
    const bool leaseShape = segments.size() == 6 && segments[3] == KEY_LEASES;
    if (!isServerList(listName) || !(serverShape || fixedShape || leaseShape)) {
        response.setError("path not found", 404);
        return false;
    }
    Json::Value* server = serverAt(model, listName, segments[2]);
    if (server == nullptr) {
        response.setError("incorrect index", 404);
        return false;
    }
    if (serverShape) {
        Json::ArrayIndex position = 0;
        // parsePosition already succeeded on this segment inside serverAt, so its result is not
        // checked again here.
        parsePosition(segments[2], position);
        NRV::API::eraseArrayElement(model[listName], position);
        return answerModel(model);
    }
    if (fixedShape) {
        Json::ArrayIndex position = 0;
        if (!parsePosition(segments[4], position) || !model.removeFixedAddress(*server, position)) {
            response.setError("incorrect data", 404);
            return false;
        }
        return answerModel(model);
    }
    // For the lease shape, segments 4 and 5 are the IP and the MAC. No model change or save
    // follows.
    return removeLease(path, *server, segments[4], segments[5]);
}

bool DhcpController::removeLease(const std::string& path, const Json::Value& server, const std::string& ip,
                                 const std::string& mac) {
    const Json::Value* name = NRV::API::findMember(server, KEY_INTERFACE);
    const std::string interfaceName = name != nullptr && name->isString() ? name->asString() : std::string();
    // The interface must be a string that passes the name check before it is passed to the tool.
    if (!NRV::API::isValidInterfaceName(interfaceName)) {
        response.setError("Dhcp [" + path + "] data not found", 404);
        return false;
    }
    if (!NRV::API::isValidIpv4(ip)) {
        response.setError("Dhcp [" + path + "] IP address is not valid", 400);
        return false;
    }
    if (!NRV::API::isValidMacAddress(mac)) {
        response.setError("Dhcp [" + path + "] MAC address is not valid", 400);
        return false;
    }
    std::string output;
    // Each value travels as its own argument, after the IP and MAC checks above. A non-zero exit
    // answers 404.
    if (NRV::System::execute(RELEASE_TOOL, {interfaceName, ip, mac}, output) != 0) {
        response.setError("Dhcp [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    return true;
}

bool DhcpController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // The model is created only to confirm that the collection is known; AutoPtr releases it.
    NRV::AutoPtr<NRV::API::Model> model(getModelFactory().create(COLLECTION));
    if (model.get() == nullptr) {
        NRV_LOG_ERROR("[DHCPCONTROLER][MIGRATION] Model [%s] does not exist. Skipping migration.", COLLECTION);
        return false;
    }
    const Json::Value* changes = NRV::API::findMember(delta, COLLECTION);
    // A delta without this collection, or without "dhcps", leaves `destination` unchanged and
    // still counts as success.
    if (changes == nullptr) {
        NRV_LOG_WARNING("[DHCPCONTROLER][MIGRATION] Delta layer does not contain collection [%s]. Skipping.",
                        COLLECTION);
        return true;
    }
    const Json::Value* servers = NRV::API::findMember(*changes, KEY_SERVERS);
    if (servers == nullptr) {
        NRV_LOG_INFO("[DHCPCONTROLER][MIGRATION] Dhcp collection does not have dhcps part. Migration should be "
                     "handled in PreMigrationController");
        return true;
    }
    Json::Value& target = destination[COLLECTION];
    // A non-object target is reset, which drops whatever it held before the lists are copied in.
    if (!target.isObject()) target = Json::Value(Json::objectValue);
    NRV_LOG_DEBUG("[DHCPCONTROLER][MIGRATION] Copy dhcps part of dhcp collection");
    // Replaces the destination's "dhcps" wholesale. "dhcp6s" is copied only when the delta has it;
    // otherwise the destination keeps its current value.
    target[KEY_SERVERS] = *servers;
    const Json::Value* servers6 = NRV::API::findMember(*changes, KEY_SERVERS6);
    if (servers6 != nullptr) {
        NRV_LOG_DEBUG("[DHCPCONTROLER][MIGRATION] Copy dhcp6s part of dhcp collection");
        target[KEY_SERVERS6] = *servers6;
    } else {
        NRV_LOG_INFO("[DHCPCONTROLER][MIGRATION] Dhcp collection does not have dhcp6s part - use defaults");
    }
    return true;
}

bool DhcpController::renameServerInterface(Json::Value& root, const std::string& newName) {
    Json::Value* collection = NRV::API::findMember(root, COLLECTION);
    Json::Value* servers = collection != nullptr ? NRV::API::findMember(*collection, KEY_SERVERS) : nullptr;
    if (servers == nullptr || !servers->isArray()) return false;
    // Only the first server whose interface is exactly "eth0" is renamed. False means none matched
    // or there was no "dhcps" array. Nothing is saved here.
    for (Json::Value& server : *servers) {
        const Json::Value* name = NRV::API::findMember(server, KEY_INTERFACE);
        if (name != nullptr && name->isString() && name->asString() == "eth0") {
            server[KEY_INTERFACE] = newName;
            return true;
        }
    }
    return false;
}

}  // namespace GWX
}  // namespace NRV
