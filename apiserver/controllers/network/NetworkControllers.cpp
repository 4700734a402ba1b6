#include "controllers/network/NetworkControllers.h"

namespace NRV {
namespace GWX {

DdnsController::DdnsController() : Controller(Builder("ddns", "ddns").build()) {}

DhcpController::DhcpController() : Controller(Builder("dhcp", "dhcp").build()) {}

DnsController::DnsController() : Controller(Builder("dns", "dns").build()) {}

LanController::LanController() : Controller(Builder("lan", "lan").build()) {}

NIController::NIController() : Controller(Builder("ni", "ni").build()) {}

WanInfoController::WanInfoController() : Controller(Builder("waninfo", "waninfo").build()) {}

WanManagerController::WanManagerController() : Controller(Builder("wanmngr", "wanmngr").build()) {}

}  // namespace GWX
}  // namespace NRV
