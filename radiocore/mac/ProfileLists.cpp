/*
 * Process-wide network-profile and device-profile lists, each created on first call and shared by
 * reference.
 */
#include "Device/ProfileLists.h"

NetworkProfileMemoryList& networkProfileList() {
    static NetworkProfileMemoryList list;
    return list;
}

DeviceProfileMemoryList& deviceProfileList() {
    static DeviceProfileMemoryList list;
    return list;
}
