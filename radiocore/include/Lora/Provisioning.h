#pragma once
// Decisions about a join request made from the configuration alone: the
// traffic-manager EUI filters, the root key of the local join server, the
// allow-list, the zero-touch root key and the choice of a device address.
// Every call reads the configuration anew, so changes apply to the next
// join request.
#include <json/json.h>

#include <cstdint>
#include <string>

#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

class AddressReservation;

namespace Lora {

// True when the EUI equals a text entry of the list or lies within an
// entry [first, last] (both texts, inclusive). Entries of another shape are
// skipped; an empty list matches nothing.
bool matchesFilterList(const EUI& eui, const Json::Value& list);

// The "network"."key" root key when the local join server is on (absent
// "localJoinServerEnabled" counts as on) and serves this JoinEUI
// ("network"."eui", 16 lower-case hex digits); UnsetKey otherwise.
CypherKey getLocalJoinServerKey(const EUI& joinEui);

// The "appkey" of the device's allow-list entry ("whitelist"."devices",
// consulted when "whitelist"."enabled" is true); UnsetKey when the device
// is not listed or its entry has no key. A listed device replaces the given
// AppEUI, class and profile ids with those its entry has, key or not; the
// first entry of a DevEUI counts. The list is looked up through an index by
// DevEUI, built again whenever the list is replaced or changes its length or
// the entry found no longer has the DevEUI; an entry edited in place to
// another DevEUI, the list's length kept, is found once that happens.
CypherKey findAllowListKey(const EUI& devEui, EUI& appEui, std::string& deviceClass, std::string& deviceProfileId,
                           std::string& networkProfileId);

// The zero-touch root key of a device: the key derived from both EUIs (16
// lower-case hex digits each), "network"."baseKey" and "network"."salt";
// UnsetKey when the base key is empty or absent.
CypherKey deriveZeroTouchKey(const EUI& devEui, const EUI& joinEui);

// The device's stored DevAddr, or a free one drawn uniformly from the
// configured range with the NetID's NwkID on top. A new address is
// reserved on the device list until `reservation` is released, so that two
// joins at the same moment never get the same one. False, with the error
// logged, when no address is free.
bool allocateDevAddr(const EUI& devEui, uint32_t& devAddr, AddressReservation& reservation);
// The same for a device known to have no stored DevAddr: a free one only.
bool allocateFreeDevAddr(uint32_t& devAddr, AddressReservation& reservation);

}  // namespace Lora
