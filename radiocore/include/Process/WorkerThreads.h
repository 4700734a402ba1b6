#pragma once
// Entries of the network server's threads. Each takes the pthread argument
// (unused) and returns once the process stop flag is set.

struct ReceivedDatagram;

// Upstream port: the main thread's receive loop; 0 once the stop flag is set.
int GatewayReceive();
// Parses one upstream datagram; run by the packet workers. Logs what it
// cannot handle and throws nothing.
void handleUpstreamDatagram(const ReceivedDatagram& datagram);
// Downstream port: PULL_DATA and TX_ACK.
void* GatewayDownstreamReceive(void*);
// Restarts the packet forwarder when it falls silent or the upstream queue
// backs up.
void* MonitorThread(void*);

// Publishes the queued network-server events and watches the broker link.
void* MqttThread(void*);

// Trims the packet tables and takes the periodic database backup.
void* DbBackupThread(void*);
// Reserves each gateway's beacon air time one period ahead.
void* BeaconThread(void*);
// The 10 ms scheduler tick and the periodic jobs.
void* TimeThread(void*);
// Paces the spectral scans of the gateways.
void* SpectralScanThread(void*);
// Application downlink requests over local UDP.
void* AppDataReceive(void*);
