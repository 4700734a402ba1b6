// Change handlers of the network settings: interfaces, DNS, DHCP, NAT and
// filter rules, tunnels, routes and PPP.
#include <nrv/Logger.h>
#include <nrv/SecurityEventCodes.h>
#include <nrv/Text.h>

#include "session/TvkChangeHandlers.h"
#include "session/TvkChangeSupport.h"

namespace NRV {
namespace GWX {
namespace TvkChanges {

namespace {

// ---- NAT and filter rules ----------------------------------------------------
// Rules are matched between the old and the new list by their identity (NAT:
// "guid" and "chain"; filters: "name" and "chain"); the chain of a rule picks
// its events.

struct ChainEvents {
    // Used only in the debug log lines.
    const char* label;
    // The event codes posted when a rule of this chain appears, differs or disappears.
    int32_t added;
    int32_t modified;
    int32_t removed;
};

const ChainEvents NAT_PREROUTING = {"Prerouting NAT", UserEvent::NAT_PREROUTING_ADDED,
                                    UserEvent::NAT_PREROUTING_MODIFIED, UserEvent::NAT_PREROUTING_REMOVED};
const ChainEvents NAT_POSTROUTING = {"Postrouting NAT", UserEvent::NAT_POSTROUTING_ADDED,
                                     UserEvent::NAT_POSTROUTING_MODIFIED, UserEvent::NAT_POSTROUTING_REMOVED};
const ChainEvents INPUT_FILTER = {"Input filter", UserEvent::INPUT_FILTER_ADDED, UserEvent::INPUT_FILTER_MODIFIED,
                                  UserEvent::INPUT_FILTER_REMOVED};
const ChainEvents FORWARD_FILTER = {"Forward filter", UserEvent::FORWARD_FILTER_ADDED,
                                    UserEvent::FORWARD_FILTER_MODIFIED, UserEvent::FORWARD_FILTER_REMOVED};
const ChainEvents OUTPUT_FILTER = {"Output filter", UserEvent::OUTPUT_FILTER_ADDED, UserEvent::OUTPUT_FILTER_MODIFIED,
                                   UserEvent::OUTPUT_FILTER_REMOVED};

// Describes one kind of rule list, so that `compareRules` can serve NAT and filters alike.
struct RuleFamily {
    // The controller name whose own-path edits carry whole arrays; see `rulesEdited`.
    const char* controller;
    const char* identity;  // the member that names a rule besides its chain
    // Chooses the chain's events for a given rule.
    const ChainEvents& (*eventsOf)(const Json::Value& rule);
};

// Any chain other than exactly "PREROUTING", including an absent one, gets the postrouting events.
const ChainEvents& natEvents(const Json::Value& rule) {
    return text(at(rule, {"chain"})) == "PREROUTING" ? NAT_PREROUTING : NAT_POSTROUTING;
}

// Chains other than INPUT and FORWARD, including an absent chain, fall to the output filter
// events.
const ChainEvents& filterEvents(const Json::Value& rule) {
    const std::string chain = text(at(rule, {"chain"}));
    if (chain == "INPUT") return INPUT_FILTER;
    if (chain == "FORWARD") return FORWARD_FILTER;
    return OUTPUT_FILTER;
}

const RuleFamily NAT = {"nat", "guid", natEvents};
const RuleFamily FILTERS = {"filters", "name", filterEvents};

// Absent identity or chain members read as null, so two rules that both lack them match each
// other.
bool sameRule(const RuleFamily& family, const Json::Value& a, const Json::Value& b) {
    return at(a, {family.identity}) == at(b, {family.identity}) && at(a, {"chain"}) == at(b, {"chain"});
}

// Returns the first candidate with the same identity and chain, or nullptr when none has them.
const Json::Value* findRule(const RuleFamily& family, const Json::Value& rule, const Json::Value& list) {
    for (const Json::Value& candidate : list) {
        if (sameRule(family, rule, candidate)) return &candidate;
    }
    return nullptr;
}

// Runs two passes. First, each old rule is reported removed when no new rule shares its identity,
// or modified when the match differs in any member. Second, each new rule without an old
// counterpart is reported added. The reported name is always "name", even for NAT, where the
// identity is "guid". Example: old [{guid:1, chain:PREROUTING}] and new [{guid:1,
// chain:POSTROUTING}] post a prerouting removal and a postrouting addition, because the chain is
// part of the identity.
void compareRules(const RuleFamily& family, const ConfigChange& change, const Json::Value& oldRules,
                  const Json::Value& newRules) {
    for (const Json::Value& oldRule : oldRules) {
        // A match shares the old rule's chain, so the old rule's events apply to a modification as
        // well.
        const ChainEvents& events = family.eventsOf(oldRule);
        const std::string name = text(at(oldRule, {"name"}));
        const Json::Value* match = findRule(family, oldRule, newRules);
        if (match == nullptr) {
            NRV_LOG_DEBUG("[CHANGE NOTIFIER] %s rule %s removed.", events.label, name.c_str());
            post(change, events.removed, name);
        } else if (*match != oldRule) {
            NRV_LOG_DEBUG("[CHANGE NOTIFIER] %s rule %s modified.", events.label, name.c_str());
            post(change, events.modified, name);
        }
    }
    for (const Json::Value& newRule : newRules) {
        // Rules that were matched in the first pass are skipped, so no rule is reported twice.
        if (findRule(family, newRule, oldRules) != nullptr) continue;
        const ChainEvents& events = family.eventsOf(newRule);
        const std::string name = text(at(newRule, {"name"}));
        NRV_LOG_DEBUG("[CHANGE NOTIFIER] %s rule %s added.", events.label, name.c_str());
        post(change, events.added, name);
    }
}

// Wraps a single rule so that single-rule changes go through the same list comparison.
Json::Value listOf(const Json::Value& rule) {
    Json::Value list(Json::arrayValue);
    list.append(rule);
    return list;
}

// Stands in for the absent side of an addition or a removal.
const Json::Value EMPTY_LIST(Json::arrayValue);

void rulesAdded(const RuleFamily& family, const ConfigChange& change) {
    // `change.data` is the added rule. Anything but an object reports nothing.
    if (change.data.isObject()) compareRules(family, change, EMPTY_LIST, listOf(change.data));
}

void rulesRemoved(const RuleFamily& family, const ConfigChange& change, const Json::Value& oldValue) {
    if (oldValue.isObject()) compareRules(family, change, listOf(oldValue), EMPTY_LIST);
}

void rulesEdited(const RuleFamily& family, const ConfigChange& change, const Json::Value& oldValue,
                 const Json::Value& newValue) {
    // An edit at the controller's own path, once trimmed, with arrays on both sides compares whole
    // lists. Two objects are one rule edited in place; if its identity or chain changed, the edit
    // reports a removal plus an addition. Any other shape reports nothing.
    if (Text::trim(change.path) == family.controller && oldValue.isArray() && newValue.isArray()) {
        compareRules(family, change, oldValue, newValue);
    } else if (oldValue.isObject() && newValue.isObject()) {
        compareRules(family, change, listOf(oldValue), listOf(newValue));
    }
}

// ---- PPP ---------------------------------------------------------------------
// PPP compares working copies from which each reported part is removed, so
// that the last step reports only what no earlier step named. Members are
// read as writable JSON reads them: an absent member is added as null and an
// absent or null parent becomes an object, in both copies alike.

Json::Value& writable(Json::Value& value, const char* key) {
    // A parent that is neither null nor an object has no members to add.
    thread_local Json::Value scratch;
    // Like non-const operator[], this turns a null parent into an object and adds the member as
    // null, so reading alters the copy. Any other parent gets a fresh null held in thread-local
    // scratch, which the next such call overwrites.
    if (value.isNull() || value.isObject()) return value[key];
    scratch = Json::Value();
    return scratch;
}

void removeFrom(Json::Value& value, const char* key) {
    if (value.isObject()) value.removeMember(key);
}

// `pppEdited` fills `a` from the old value and `b` from the new one. Both copies change as it
// proceeds, so each comparison sees what the earlier removals left.
struct PppCopies {
    Json::Value a;
    Json::Value b;

    // Reading through `writable` on both sides means a member missing on one side equals an
    // explicit null on the other.
    bool differ(const char* key) { return writable(a, key) != writable(b, key); }
    bool differ(const char* parent, const char* key) {
        return writable(writable(a, parent), key) != writable(writable(b, parent), key);
    }
    bool differ(const char* parent, const char* middle, const char* key) {
        return writable(writable(writable(a, parent), middle), key) !=
               writable(writable(writable(b, parent), middle), key);
    }
    // Removes the member from both copies. A parent that is not an object is left unchanged.
    void remove(const char* key) {
        removeFrom(a, key);
        removeFrom(b, key);
    }
    void remove(const char* parent, const char* key) {
        removeFrom(writable(a, parent), key);
        removeFrom(writable(b, parent), key);
    }
};

}  // namespace

// A whole-value comparison: any difference posts one event. The DHCP and DNS edit handlers below
// work the same way.
void ddnsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (oldValue != newValue) post(change, UserEvent::DDNS_CHANGED);
}

// DHCP additions and removals always post, whatever the data holds.
void dhcpAdded(const ConfigChange& change) { post(change, UserEvent::DHCP_CHANGED); }

void dhcpRemoved(const ConfigChange& change, const Json::Value&, const Json::Value&) {
    post(change, UserEvent::DHCP_CHANGED);
}

void dhcpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (oldValue != newValue) post(change, UserEvent::DHCP_CHANGED);
}

void dnsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (oldValue != newValue) post(change, UserEvent::DNS_CHANGED);
}

// The NAT and filter handlers only choose the rule family; the shared rule helpers do the
// comparing and posting.
void natAdded(const ConfigChange& change) { rulesAdded(NAT, change); }
void natRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    rulesRemoved(NAT, change, oldValue);
}
void natEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    rulesEdited(NAT, change, oldValue, newValue);
}

void filtersAdded(const ConfigChange& change) { rulesAdded(FILTERS, change); }
void filtersRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    rulesRemoved(FILTERS, change, oldValue);
}
void filtersEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    rulesEdited(FILTERS, change, oldValue, newValue);
}

// The detail is the added tunnel's name. A missing name posts an empty detail.
void greTunnelsAdded(const ConfigChange& change) {
    post(change, UserEvent::GRE_TUNNEL_ADDED, text(at(change.data, {"name"})));
}

void greTunnelsRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    post(change, UserEvent::GRE_TUNNEL_REMOVED, text(at(oldValue, {"name"})));
}

void greTunnelsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Nothing is posted unless the old value has a string name.
    if (oldValue.isNull() || !at(oldValue, {"name"}).isString()) return;
    const std::string name = text(at(newValue, {"name"}));
    // One edit can post up to three events: the general modification, plus the remote-address and
    // routes events when those parts differ. The name comes from the new value.
    if (styledDiffer(oldValue, newValue)) post(change, UserEvent::GRE_TUNNEL_MODIFIED, name);
    if (changed(oldValue, newValue, {"remoteIp"})) post(change, UserEvent::GRE_REMOTE_ADDRESS_CHANGED, name);
    if (styledDiffer(at(oldValue, {"routes"}), at(newValue, {"routes"})))
        post(change, UserEvent::GRE_ROUTES_CHANGED, name);
}

void ipsecTunnelsAdded(const ConfigChange& change) {
    post(change, UserEvent::IPSEC_TUNNEL_ADDED, text(at(change.data, {"name"})));
}

void ipsecTunnelsRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    post(change, UserEvent::IPSEC_TUNNEL_REMOVED, text(at(oldValue, {"name"})));
}

void ipsecTunnelsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // There is no guard on the old value here. Each group of members posts its own event, so one
    // edit can post several.
    const std::string name = text(at(newValue, {"name"}));
    if (styledDiffer(oldValue, newValue)) post(change, UserEvent::IPSEC_TUNNEL_MODIFIED, name);
    if (changed(oldValue, newValue, {"remoteWanIp"})) post(change, UserEvent::IPSEC_REMOTE_WAN_CHANGED, name);
    if (changed(oldValue, newValue, {"remoteSubnets"})) post(change, UserEvent::IPSEC_REMOTE_SUBNETS_CHANGED, name);
    if (changed(oldValue, newValue, {"type"})) post(change, UserEvent::IPSEC_TYPE_CHANGED, name);
    if (changed(oldValue, newValue, {"psk"})) post(change, UserEvent::IPSEC_PSK_CHANGED, name);
    if (changed(oldValue, newValue, {"authMethod"})) post(change, UserEvent::IPSEC_AUTH_METHOD_CHANGED, name);
    if (anyChanged(oldValue, newValue, {{"encryptMethod"}, {"phase1"}, {"phase2"}}))
        post(change, UserEvent::IPSEC_ENCRYPTION_CHANGED, name);
    if (anyChanged(oldValue, newValue,
                   {{"ikelife"}, {"keylife"}, {"retries"}, {"compression"}, {"aggressiveMode"}, {"natTraversal"},
                    {"uid"}, {"localId"}, {"remoteId"}, {"perfectForwardSecrecy"}, {"checkPeriod"}}))
        post(change, UserEvent::IPSEC_NEGOTIATION_CHANGED, name);
}

// Only the first interface named exactly "eth0" is compared. If either list lacks eth0 or is not
// an array, nothing is reported, and changes to other interfaces never post.
void niEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    const Json::Value& oldList = at(oldValue, {"nis"});
    const Json::Value& newList = at(newValue, {"nis"});
    if (!oldList.isArray() || !newList.isArray()) return;
    const auto eth0 = [](const Json::Value& list) -> const Json::Value* {
        for (const Json::Value& interface : list) {
            if (at(interface, {"name"}) == Json::Value("eth0")) return &interface;
        }
        return nullptr;
    };
    const Json::Value* before = eth0(oldList);
    const Json::Value* after = eth0(newList);
    if (before != nullptr && after != nullptr && *before != *after) post(change, UserEvent::ETH0_CHANGED);
}

void pppAdded(const ConfigChange& change) {
    // PPP additions and removals post only when the path mentions wakeUpOnCall.
    if (contains(change.path, "wakeUpOnCall")) post(change, UserEvent::WAKE_UP_ON_CALL_OTHER_CHANGED);
}

void pppRemoved(const ConfigChange& change, const Json::Value&, const Json::Value&) {
    if (contains(change.path, "wakeUpOnCall")) post(change, UserEvent::WAKE_UP_ON_CALL_OTHER_CHANGED);
}

// The steps run in order. Each posts when its part differs and then removes that part from both
// copies, so the final comparison posts PPP_OTHER_CHANGED only for members no step covered. The
// on/off events read the new copy's flag. Example: changing only modem.apnString posts
// APN_CHANGED; once it is removed the copies match, and nothing else is posted.
void pppEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    PppCopies copies{oldValue, newValue};
    if (copies.differ("enabled"))
        post(change, isTrue(writable(copies.b, "enabled")) ? UserEvent::PPP_ENABLED : UserEvent::PPP_DISABLED);
    copies.remove("enabled");
    if (copies.differ("modem", "apnString")) post(change, UserEvent::APN_CHANGED);
    copies.remove("modem", "apnString");
    if (copies.differ("keepAlive", "dataRecv", "enabled")) {
        const bool on = isTrue(writable(writable(writable(copies.b, "keepAlive"), "dataRecv"), "enabled"));
        post(change, on ? UserEvent::KEEP_ALIVE_RECEIVE_CHECK_ENABLED : UserEvent::KEEP_ALIVE_RECEIVE_CHECK_DISABLED);
    }
    // Only dataRecv.enabled was reported, yet all of dataRecv is removed, so its other members
    // never reach the keepAlive comparison below.
    copies.remove("keepAlive", "dataRecv");
    if (copies.differ("authentication")) post(change, UserEvent::PPP_AUTHENTICATION_CHANGED);
    copies.remove("authentication");
    if (copies.differ("modem", "simPin")) post(change, UserEvent::SIM_PIN_CHANGED);
    copies.remove("modem", "simPin");
    // Compares whatever remains of keepAlive after dataRecv was removed.
    if (copies.differ("keepAlive")) post(change, UserEvent::PPP_KEEP_ALIVE_CHANGED);
    copies.remove("keepAlive");
    if (copies.differ("wakeUpOnCall", "enabled")) post(change, UserEvent::WAKE_UP_ON_CALL_SWITCHED);
    copies.remove("wakeUpOnCall", "enabled");
    if (copies.differ("wakeUpOnCall", "fromLan")) post(change, UserEvent::WAKE_UP_ON_CALL_FROM_LAN_CHANGED);
    copies.remove("wakeUpOnCall", "fromLan");
    // Compares whatever remains of wakeUpOnCall after enabled and fromLan were removed.
    if (copies.differ("wakeUpOnCall")) post(change, UserEvent::WAKE_UP_ON_CALL_OTHER_CHANGED);
    copies.remove("wakeUpOnCall");
    if (copies.a != copies.b) post(change, UserEvent::PPP_OTHER_CHANGED);
}

// A route without a string name posts nothing. The removal and edit handlers below apply the same
// rule.
void routesAdded(const ConfigChange& change) {
    const Json::Value& name = at(change.data, {"name"});
    if (name.isString()) post(change, UserEvent::ROUTE_ADDED, name.asString());
}

void routesRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    const Json::Value& name = at(oldValue, {"name"});
    if (name.isString()) post(change, UserEvent::ROUTE_REMOVED, name.asString());
}

// Any edit of a named route posts with the old name, without comparing the old and new values.
void routesEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    const Json::Value& name = at(oldValue, {"name"});
    if (name.isString()) post(change, UserEvent::ROUTE_MODIFIED, name.asString());
}

}  // namespace TvkChanges
}  // namespace GWX
}  // namespace NRV
