#pragma once
// Values that start-up copies once out of the configuration, so the hot paths
// read plain numbers instead of the JSON document. Written on the main thread
// before any worker starts; read without a lock afterwards. The join and RX1
// delays live in `receiveDelays` (Lora/NetworkServerConstants.h).
#include <cstddef>
#include <cstdint>
#include <string>

struct RuntimeSettings {
    uint64_t networkLeadTimeMs = 500;
    uint64_t schedulePaddingMs = 50;
    uint64_t deviceResetTimeMs = 10000;
    uint16_t deviceQueueSize = 16;
    // The upstream socket's kernel receive buffer: bursts wait there while
    // the packet workers are busy. 0 leaves the system's default.
    std::size_t upstreamReceiveBuffer = 8 * 1024 * 1024;
    // Gateways the gateway list holds at most; further ones are refused.
    std::size_t maxGateways = 1000;
    int32_t maxTxPower = 14;  // dBm
    int64_t classCAckTimeout = 5000;
    bool reducedPacketUpdates = false;
    bool skipPacketForwarderFieldCheck = false;
    uint32_t beaconFrequency = 0;  // Hz
    // How long a device address stays leased after the last contact; 0 means
    // for ever.
    uint64_t deviceLeaseMs = 86400000;

    // The run directory (option --var-run) and the log file (option -l, else
    // `log`.`path`).
    std::string varRunDirectory = "/var/run";
    std::string logFilePath;
    // The name the program's lines carry in the system log.
    std::string syslogIdentity = "radiocore";
};

RuntimeSettings& runtimeSettings();
