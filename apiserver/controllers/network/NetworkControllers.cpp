#include "controllers/network/NetworkControllers.h"

namespace NRV {
namespace GWX {

DdnsController::DdnsController() : Controller(Builder("ddns", "ddns").build()) {}

DnsController::DnsController() : Controller(Builder("dns", "dns").build()) {}

LanController::LanController() : Controller(Builder("lan", "lan").build()) {}

WanInfoController::WanInfoController() : Controller(Builder("waninfo", "waninfo").build()) {}

WanManagerController::WanManagerController() : Controller(Builder("wanmngr", "wanmngr").build()) {}

}  // namespace GWX
}  // namespace NRV
