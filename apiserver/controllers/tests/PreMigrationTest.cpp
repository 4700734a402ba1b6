// Old flat network sections of a delta layer move into the per-interface
// layout of the destination layer.
#include "controllers/network/PreMigration.h"

#include <gtest/gtest.h>

#include "../../core/tests/JsonFixture.h"

using NRV::GWX::migratePreviousNetworkLayout;
using NRV::GWX::previousLanInterface;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Two interfaces, one DHCP server on br0 and event log settings. Rows that expect no change use
// this text as their expected result too.
const char* const DESTINATION = R"({
    "ni": {"nis": [{"name": "eth0", "ipv4": {"ip": "1.1.1.1"}}, {"name": "br0", "ipv4": {"ip": "2.2.2.2"}}]},
    "dhcp": {"dhcps": [{"interface": "br0", "enabled": false, "leaseTime": 1}]},
    "eventlog": {"severityLevel": "info", "remote": false, "size": 5}
})";

// One row: partnerEdition chooses the interface that old LAN settings belong to, and the three
// JSON texts are parsed fresh for each row.
struct Case {
    const char* what;
    bool partnerEdition;
    const char* destination;
    const char* delta;
    const char* expected;
};

// Old "lan" values replace the chosen interface's ipv4, with gateway null when not given. An old
// single "dhcp" replaces the br0 server, listing every known key with null for absent ones and
// dropping unknown keys. Old "syslog" moves into eventlog only when it gives remote. A delta
// already in the new layout, or a destination without the interface, changes nothing.
const Case CASES[] = {
    {"old LAN settings reach br0", false, DESTINATION,
     R"({"lan": {"ip": "10.0.0.1", "mask": "255.0.0.0"}})",
     R"({"ni": {"nis": [{"name": "eth0", "ipv4": {"ip": "1.1.1.1"}},
                        {"name": "br0", "ipv4": {"ip": "10.0.0.1", "mask": "255.0.0.0", "gateway": null}}]},
         "dhcp": {"dhcps": [{"interface": "br0", "enabled": false, "leaseTime": 1}]},
         "eventlog": {"severityLevel": "info", "remote": false, "size": 5}})"},
    {"on the partner edition they reach eth0", true, DESTINATION,
     R"({"lan": {"ip": "10.0.0.1", "mask": "255.0.0.0", "gateway": "10.0.0.254"}})",
     R"({"ni": {"nis": [{"name": "eth0", "ipv4": {"ip": "10.0.0.1", "mask": "255.0.0.0", "gateway": "10.0.0.254"}},
                        {"name": "br0", "ipv4": {"ip": "2.2.2.2"}}]},
         "dhcp": {"dhcps": [{"interface": "br0", "enabled": false, "leaseTime": 1}]},
         "eventlog": {"severityLevel": "info", "remote": false, "size": 5}})"},
    {"a delta that already has interfaces keeps them as they are", false, DESTINATION,
     R"({"ni": {"nis": []}, "lan": {"ip": "10.0.0.1"}})", DESTINATION},
    {"a single old DHCP server and old syslog settings move", false, DESTINATION,
     R"({"dhcp": {"enabled": true, "leaseTime": 7, "rangeStart": "10.0.0.10", "unknown": 1},
         "syslog": {"severityLevel": "debug", "remote": true}})",
     R"({"ni": {"nis": [{"name": "eth0", "ipv4": {"ip": "1.1.1.1"}}, {"name": "br0", "ipv4": {"ip": "2.2.2.2"}}]},
         "dhcp": {"dhcps": [{"interface": "br0", "enabled": true, "subnetAddress": null, "subnetMask": null,
                             "defaultGateway": null, "domain": null, "leases": null, "leaseTime": 7,
                             "maxLeases": null, "rangeStart": "10.0.0.10", "rangeEnd": null,
                             "fixedAddresses": null, "options": null}]},
         "eventlog": {"severityLevel": "debug", "remote": true, "size": 5}})"},
    {"DHCP that already lists servers and syslog without remote stay", false, DESTINATION,
     R"({"dhcp": {"dhcps": [], "enabled": true}, "syslog": {"severityLevel": "debug"}})", DESTINATION},
    {"a destination without the interface is left alone", false,
     R"({"ni": {"nis": [{"name": "eth0"}]}, "dhcp": {"dhcps": []}, "eventlog": {}})",
     R"({"lan": {"ip": "10.0.0.1"}, "dhcp": {"enabled": true}})",
     R"({"ni": {"nis": [{"name": "eth0"}]}, "dhcp": {"dhcps": []}, "eventlog": {}})"},
};

TEST(PreMigration, MovesOldNetworkSectionsIntoTheCurrentLayout) {
    for (const Case& test : CASES) {
        SCOPED_TRACE(test.what);
        Json::Value destination = parseJson(test.destination);
        // previousLanInterface gives br0 normally and eth0 on the partner edition. Only the
        // destination is changed; the delta is a temporary.
        migratePreviousNetworkLayout(destination, parseJson(test.delta), previousLanInterface(test.partnerEdition));
        // The whole migrated destination is printed compactly on failure.
        EXPECT_EQ(parseJson(test.expected), destination) << compactJson(destination);
    }
}

}  // namespace
