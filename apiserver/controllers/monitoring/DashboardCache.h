#pragma once
// The dashboard document: what a dashboard view shows (interfaces, LAN, PPP,
// DHCP, system, Wi-Fi, current WAN, Bluetooth and a choice of statistics) in
// one JSON object, gathered from the controllers' GET steps and kept for a
// period (5 s). Within the period every request gets the same document with
// only the caller's user and role written into "system".
//
// It is built with the administrator role, secrets included; each answer
// then leaves out the members whose GET path the caller's role may not read,
// and the stored secrets of the members whose path it may not change (the
// rule and the list every other answer follows too).
//
// Used on the request thread only, one request at a time: no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {

class DashboardCache {
public:
    // Microseconds of a monotonic clock.
    using Clock = std::function<uint64_t()>;
    // Fills the document's members for a request (the rebuild's work).
    using Builder = std::function<void(Json::Value& data, const Json::Value& request)>;

    static const uint64_t PERIOD_MICROS = 5000000;

    // One member of the document and the GET path it comes from.
    struct Member {
        const char* name;
        const char* path;
    };
    // Every member either layout can hold, with its GET path.
    static const std::vector<Member>& members();

    // The process-wide cache over the real controllers and the monotonic
    // clock; created on first use, never destroyed.
    static DashboardCache& instance();

    DashboardCache(uint64_t periodMicros, Clock clock, Builder builder);

    // Rebuilds the document when it was never built or the last rebuild
    // ended more than a period ago; otherwise writes the caller's user and
    // role into "system". Answers the document.
    const Json::Value& get(const Json::Value& request);
    void rebuild(const Json::Value& request);
    const Json::Value& getData() const { return data; }

    // Leaves the stored secrets out of each member of the document whose
    // GET path `readsSecrets` refuses.
    static void leaveOutSecrets(Json::Value& document, const std::function<bool(const std::string&)>& readsSecrets);
    // The document without the members whose GET path `mayRead` refuses.
    static Json::Value visibleTo(const Json::Value& document, const std::function<bool(const std::string&)>& mayRead);

private:
    Json::Value data{Json::objectValue};
    uint64_t lastUpdate = 0;
    bool built = false;
    uint64_t period;
    Clock clock;
    Builder builder;
};

// The controllers the document is gathered from, owned by the cache and
// separate from the router's instances, and the two layouts (the partner
// edition has its own).
class DashboardSources {
public:
    DashboardSources();
    ~DashboardSources();
    DashboardSources(const DashboardSources&) = delete;
    DashboardSources& operator=(const DashboardSources&) = delete;

    // Runs every GET of the layout with the administrator role and stores
    // each response's result (null for a failed one without a result).
    void build(Json::Value& data, const Json::Value& request, bool partnerLayout);

private:
    struct Controllers;
    std::unique_ptr<Controllers> controllers;
};

}  // namespace GWX
}  // namespace NRV
