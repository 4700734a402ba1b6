#pragma once
// PLACEHOLDERS of the partner edition's audit hooks, which post every
// configuration change and command as a security event. Until they land
// they behave like the do-nothing pair; the platform choice already picks
// them.
#include "core/ChangeNotifier.h"
#include "core/CommandNotifier.h"

namespace NRV {
namespace GWX {

class TvkChangeNotifier : public ChangeNotifier {};

}  // namespace GWX
}  // namespace NRV

class TvkCommandNotifier : public CommandNotifier {};
