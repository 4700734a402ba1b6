#pragma once
// Whether SNMP traps are enabled ("snmp"."traps"."enabled" of the API).
namespace gwxsnmp {

class NrvTrapsConfig {
public:
    // True when the setting was read (a missing member reads as disabled).
    bool Read();
    bool isTrapsEnabled() const { return m_enabled; }

private:
    bool m_enabled = false;
};

}  // namespace gwxsnmp
