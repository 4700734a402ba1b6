#pragma once
// PLACEHOLDER of the cellular radio interface: the start-up creates it before
// the database is loaded; the real interface opens the AT command port.
namespace NRV {
namespace GWX {

class SystemRadio {
public:
    static SystemRadio& instance();

private:
    SystemRadio() = default;
};

}  // namespace GWX
}  // namespace NRV
