/*
 * Builds the dashboard document from the GET answers of many controllers, keeps it for
 * PERIOD_MICROS and narrows a copy for each caller. instance() owns a single DashboardSources and
 * the cache. get rebuilds when nothing is built yet or the data is stale; otherwise it refreshes
 * only the user and permission under "system". On TVK the rebuild uses the partner rows; on other
 * platforms it uses the standard rows after the two Wi-Fi members. getDashboardStats removes the
 * members that the caller's role may not GET, then leaves out the secrets of members the role may
 * not read.
 */
#include "controllers/monitoring/DashboardCache.h"

#include <set>

#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/DhcpController.h"
#include "controllers/network/GreTunnelsController.h"
#include "controllers/network/Lan.h"
#include "controllers/network/NIController.h"
#include "controllers/network/WanInfo.h"
#include "controllers/radio/BluetoothController.h"
#include "controllers/radio/PppController.h"
#include "controllers/radio/WifiController.h"
#include "controllers/radio/WifiKeys.h"
#include "controllers/system/SystemController.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "core/SecretMembers.h"
#include "core/SecretReaders.h"
#include "nrv/Logger.h"
#include "nrv/System.h"
#include "session/PermissionManager.h"
#include "session/Session.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_SYSTEM = "system";
const char* const KEY_SESSION = "session";
const char* const KEY_RADIO_STATS_LAST = "radioStatsLast";
const char* const KEY_WIFI_CLIENT = "wifi_client";
const char* const KEY_WIFI_AP = "wifi_ap";
// Passed to isPermitted as the operation for the GET check.
const uint8_t OPERATION_GET = 0;

// Chooses which member of DashboardSources::Controllers answers a row.
enum class Source { NI, LAN, PPP, DHCP, STATS, SYSTEM, WAN_INFO, BLUETOOTH, GRE_TUNNELS };

// `member` is the key in the document, `path` is the path given to the controller's GET, and
// `radioRequest` selects the request carrying "radioStatsLast".
struct Row {
    const char* member;
    Source source;
    const char* path;
    bool radioRequest;
};

// The standard layout after the two Wi-Fi members, which come from one GET
// of "wifi" made before the rows.
const std::vector<Row>& standardRows() {
    static const std::vector<Row> rows = {
        {"ni", Source::NI, "ni", false},
        {"lan", Source::LAN, "lan", false},
        {"ppp", Source::PPP, "ppp", false},
        {"dhcp", Source::DHCP, "dhcp", false},
        {"stats_iface_ppp0", Source::STATS, "stats/iface/ppp0", false},
        {"system", Source::SYSTEM, "system", false},
        {"stats_iface_wlan0", Source::STATS, "stats/iface/wlan0", false},
        {"stats_dns", Source::STATS, "stats/dns", false},
        {"waninfo_currentWan", Source::WAN_INFO, "waninfo/currentWan", false},
        {"bluetooth", Source::BLUETOOTH, "bluetooth", false},
        {"stats_gps", Source::STATS, "stats/gps", false},
        {"battery", Source::STATS, "stats/battery", false},
        {"stats_radio", Source::STATS, "stats/radio", true},
        {"stats_memory", Source::STATS, "stats/memory", false},
    };
    return rows;
}

// Same path "stats/iface/ppp0" as the standard layout, but under the member "stats_ppp".
const std::vector<Row>& partnerRows() {
    static const std::vector<Row> rows = {
        {"ni", Source::NI, "ni", false},
        {"lan", Source::LAN, "lan", false},
        {"ppp", Source::PPP, "ppp", false},
        {"dhcp", Source::DHCP, "dhcp", false},
        {"system", Source::SYSTEM, "system", false},
        {"greTunnels", Source::GRE_TUNNELS, "greTunnels", false},
        {"stats_ppp", Source::STATS, "stats/iface/ppp0", false},
        {"stats_dns", Source::STATS, "stats/dns", false},
        {"waninfo_currentWan", Source::WAN_INFO, "waninfo/currentWan", false},
        {"stats_radio", Source::STATS, "stats/radio", true},
        {"stats_gre", Source::STATS, "stats/gre", false},
        {"stats_ipsecLinkStatus", Source::STATS, "stats/ipsecLinkStatus", false},
        {"stats_eth0", Source::STATS, "stats/iface/eth0", false},
        {"stats_serial", Source::STATS, "stats/serial", false},
        {"stats_cpu", Source::STATS, "stats/cpu", false},
        {"stats_storage", Source::STATS, "stats/storage", false},
        {"stats_radioSimStatus", Source::STATS, "stats/radioSimStatus", false},
        {"stats_memory", Source::STATS, "stats/memory", false},
    };
    return rows;
}

}  // namespace

// ---- The cache -----------------------------------------------------------------

const std::vector<DashboardCache::Member>& DashboardCache::members() {
    // Both Wi-Fi members, then the members of both layouts with each name once, in the order first
    // seen. "ni" appears in both lists but is kept once. leaveOutSecrets and visibleTo walk this
    // list, so any member either layout can hold is covered.
    static const std::vector<Member> all = [] {
        std::vector<Member> list = {{KEY_WIFI_CLIENT, "wifi"}, {KEY_WIFI_AP, "wifi"}};
        std::set<std::string> seen;
        for (const std::vector<Row>* rows : {&standardRows(), &partnerRows()}) {
            for (const Row& row : *rows) {
                if (seen.insert(row.member).second) list.push_back({row.member, row.path});
            }
        }
        return list;
    }();
    return all;
}

DashboardCache& DashboardCache::instance() {
    // Created on the request thread only; never destroyed, like its
    // controllers.
    static DashboardSources* sources = new DashboardSources();
    // The platform is read on every rebuild, so each rebuild chooses the layout afresh.
    static DashboardCache* cache = new DashboardCache(
        PERIOD_MICROS, NRV::System::monoTimeMicros, [](Json::Value& data, const Json::Value& request) {
            sources->build(data, request, Notifiers::instance().getPlatform() == Notifiers::TVK);
        });
    return *cache;
}

DashboardCache::DashboardCache(uint64_t periodMicros, Clock clockSource, Builder documentBuilder)
    : period(periodMicros), clock(std::move(clockSource)), builder(std::move(documentBuilder)) {}

const Json::Value& DashboardCache::get(const Json::Value& request) {
    // Unsigned: a clock that went back reads as a long time and rebuilds.
    const uint64_t elapsed = clock() - lastUpdate;
    // Rebuilt only when the time since the last build exceeds the period. A rebuild returns the
    // builder's data as it stands.
    if (!built || elapsed > period) {
        rebuild(request);
        return data;
    }
    // The cached document was built for an earlier request, so the current session's user and role
    // are written over it.
    const NRV::API::Session session(NRV::API::memberOrNull(request, KEY_SESSION));
    Json::Value& system = data[KEY_SYSTEM];
    // A non-object "system" member is replaced so the two keys can be set.
    if (!system.isObject()) system = Json::Value(Json::objectValue);
    system["user"] = session.getUser();
    system["permission"] = session.getRoleName();
    return data;
}

void DashboardCache::rebuild(const Json::Value& request) {
    if (NRV::Logger::isPrintable(NRV::Logger::DEBUG_LEVEL)) {
        NRV_LOG_DEBUG("Updating cache for dashboard at: %lld\n", static_cast<long long>(clock()));
    }
    // `data` is not cleared first, so members that the current layout does not write keep what
    // earlier builds left.
    builder(data, request);
    // Read after the build, so the time the build takes does not count toward the period.
    lastUpdate = clock();
    built = true;
}

void DashboardCache::leaveOutSecrets(Json::Value& document,
                                     const std::function<bool(const std::string&)>& readsSecrets) {
    for (const Member& member : members()) {
        // Applied to each present member whose path the role may not read secrets of.
        if (document.isMember(member.name) && !readsSecrets(member.path))
            NRV::API::SecretMembers::leaveOut(member.path, document[member.name]);
    }
}

Json::Value DashboardCache::visibleTo(const Json::Value& document,
                                      const std::function<bool(const std::string&)>& mayRead) {
    // Works on a copy, so the cached document keeps every member for later callers.
    Json::Value visible = document;
    for (const Member& member : members()) {
        if (visible.isMember(member.name) && !mayRead(member.path)) visible.removeMember(member.name);
    }
    return visible;
}

// ---- Its controllers -----------------------------------------------------------

struct DashboardSources::Controllers {
    SystemController system;
    StatisticsController statistics;
    WifiController wifi;
    NIController ni;
    LanController lan;
    PppController ppp;
    DhcpController dhcp;
    WanInfoController wanInfo;
    BluetoothController bluetooth;
    GreTunnelsController greTunnels;

    NRV::API::Controller& of(Source source) {
        switch (source) {
            case Source::NI: return ni;
            case Source::LAN: return lan;
            case Source::PPP: return ppp;
            case Source::DHCP: return dhcp;
            case Source::STATS: return statistics;
            case Source::SYSTEM: return system;
            case Source::WAN_INFO: return wanInfo;
            case Source::BLUETOOTH: return bluetooth;
            case Source::GRE_TUNNELS: return greTunnels;
        }
        // Reached only for a value outside the enumerators.
        return statistics;
    }
};

DashboardSources::DashboardSources() : controllers(new Controllers()) {}

DashboardSources::~DashboardSources() = default;

void DashboardSources::build(Json::Value& data, const Json::Value& request, bool partnerLayout) {
    // Every GET runs as administrator so that the caller's role does not
    // narrow the document; the answer is narrowed per caller afterwards.
    const NRV::API::UserRole& admin = NRV::API::UserRole::admin();
    // A copy of the request with "radioStatsLast" set to "true"; a non-object request becomes an
    // empty object. Only the stats/radio rows use it.
    Json::Value radioRequest = request.isObject() ? request : Json::Value(Json::objectValue);
    radioRequest[KEY_RADIO_STATS_LAST] = "true";
    if (!data.isObject()) data = Json::Value(Json::objectValue);

    if (!partnerLayout) {
        // One GET of "wifi" is split into its client and access point members.
        const Json::Value wifi = controllers->wifi.get(admin, "wifi", request).getResult();
        data[KEY_WIFI_CLIENT] = NRV::API::memberOrNull(wifi, WifiKeys::KEY_CLIENT);
        data[KEY_WIFI_AP] = NRV::API::memberOrNull(wifi, WifiKeys::KEY_AP);
    }
    for (const Row& row : partnerLayout ? partnerRows() : standardRows()) {
        NRV::API::Controller& controller = controllers->of(row.source);
        // Each result is stored whether the GET succeeded or not.
        data[row.member] = controller.get(admin, row.path, row.radioRequest ? radioRequest : request).getResult();
    }
}

// ---- The statistics path key -------------------------------------------------------

void StatisticsController::getDashboardStats(Json::Value& answer, const std::string&, const Json::Value& request) {
    // Every caller is served from the same cached document.
    const Json::Value& document = DashboardCache::instance().get(request);
    NRV::API::PermissionManager* permissions = getPermissionManager();
    // Without a permission manager, or for an internal request, the whole document goes back,
    // secrets included.
    if (permissions == nullptr || isInternalRequest(request)) {
        answer = document;
        return;
    }
    const NRV::API::UserRole role =
        NRV::API::Session(NRV::API::memberOrNull(request, KEY_SESSION)).getRole();
    // Narrowed first, so the secret check below runs only on the members still present.
    answer = DashboardCache::visibleTo(document, [&](const std::string& path) {
        return permissions->isPermitted(OPERATION_GET, role, path);
    });
    DashboardCache::leaveOutSecrets(answer, [&](const std::string& path) {
        return NRV::API::SecretReaders::readsSecrets(*permissions, role, path);
    });
}

}  // namespace GWX
}  // namespace NRV
