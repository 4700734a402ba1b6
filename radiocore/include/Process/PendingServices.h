#pragma once
// Stand-ins for services of the network server that other parts of the code
// will provide: the cloud-service client and the sensor-vendor relay.
// The MAC-layer links these services fill (cloud reports and replies,
// spectral-scan results for the cloud, uplinks for the vendor relay) stay
// empty until they land (Process/MacLayerLinks.h).
//
// Each stand-in does the least that keeps the process coherent (threads
// idle until the stop flag is set, list operations do nothing) and says so
// in the log where an operator would otherwise wonder. Replace each one by
// the real service when it lands, and delete it here.
#include <string>

// ---- Cloud network-service client ------------------------------------------
void* KelpThread(void*);
void reportNetworkStatistics();
// Checks in with the cloud service at once; false when it could not.
bool kelpCheckIn();

// ---- Sensor-vendor console relay -------------------------------------------
class PellmarConsoleContext {
public:
    PellmarConsoleContext();
    ~PellmarConsoleContext();
    PellmarConsoleContext(const PellmarConsoleContext&) = delete;
    PellmarConsoleContext& operator=(const PellmarConsoleContext&) = delete;
    // Runs the first step of the initial state.
    void start();
};
void* PellmarConsoleThread(void*);
