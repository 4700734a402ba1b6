#pragma once
// Connects the packet-forwarder layer, the MAC layer, its downlink and
// scheduling sides to each other and to the process: the forwarder sockets,
// the gateway list, the handling of received frames, the receive windows,
// joins, the sending of PULL_RESP datagrams and the redundancy role.
//
// Start-up calls it once, on the main thread, before the lists are loaded:
// the device-list loader already reaches the downlink side and the gateway
// list through these links. The gateway links forward to whichever gateway
// list is current, so the list itself may be built (or replaced) later.
//
// Links of services this build does not have yet (the cloud-service client
// and the sensor-vendor relay) stay empty; the MAC layer goes on without
// them.
void connectMacLayer();
