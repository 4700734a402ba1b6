#pragma once
// Stand-ins for services of the network server that other parts of the code
// will provide: the console, the cloud-service client, the redundancy roles,
// the sensor-vendor relay, the gateway list and downlink schedule of the MAC
// layer, and the packet-forwarder configuration writers.
//
// Each stand-in does the least that keeps the process coherent (threads
// idle until the stop flag is set, list operations do nothing) and says so
// in the log where an operator would otherwise wonder. Replace each one by
// the real service when it lands, and delete it here.
#include <cstddef>
#include <cstdint>
#include <string>

class Redundancy;

// ---- Console -------------------------------------------------------------
// Command input on standard input, or over UDP (udp.consolePort, 6677).
void* ConsoleThread(void*);
void* RemoteCliThread(void*);
// Writes a console answer; at start-up and from the periodic threads this is
// standard output.
void consoleWrite(const std::string& text);

// ---- Cloud network-service client ------------------------------------------
void* KelpThread(void*);
void reportNetworkStatistics();
// The start-up request to the join server (answer not used).
void probeJoinServer(const std::string& url);

// ---- Redundancy roles ------------------------------------------------------
Redundancy* createPrimaryRole();
Redundancy* createSecondaryRole();
void* RedundancyPrimaryThread(void*);
void* RedundancySecondaryThread(void*);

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

// ---- MAC layer: lists, schedule, downlinks ---------------------------------
// A downlink request or queue clear from MQTT or the application-data port.
void handleDownstreamMessage(const std::string& topic, const std::string& payload);
void loadGatewayList();
// Hands the due entry of the downlink schedule to its device and removes the
// first entry once its air time ended a second ago.
void dispatchDownlinkSchedule(uint64_t tickClockMs);
void refreshGatewayDutyCycle();
// Blocks every gateway's air time for a beacon at `transmitTimeMs`.
void reserveBeaconAirTime(uint64_t transmitTimeMs, uint32_t timeOnAirMs);
// Sends the current range's scan request to every gateway, once per range.
void requestNextSpectralScanRange();

// ---- Packet-forwarder configuration writers ---------------------------------
enum class ForwarderCard { FIRST_GENERATION, SX1303, SECOND_GENERATION, ISM2400 };
// Writes global_conf.json for the card; false when it was not written.
bool writeForwarderConfiguration(ForwarderCard card, const std::string& loraPath, const std::string& card1Eui,
                                 const std::string& card2Eui, const std::string& planName);
