#pragma once
// The process's network-profile and device-profile lists. They exist, empty,
// from first use to the end of the process; start-up loads them and devices
// look their profiles up in them.
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"

NetworkProfileMemoryList& networkProfileList();
DeviceProfileMemoryList& deviceProfileList();
