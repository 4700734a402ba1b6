#pragma once
// What a packet forwarder's "stat" report tells about its gateway, and the
// running average of the gateway's reported position.
#include <cstdint>

#include "Database/DatabaseRows.h"
#include "Database/Nullable.h"
#include "Util/TimeRecord.h"

// One status report. Each value is null when the report did not carry it.
struct GatewayStatusReport {
    Nullable<TimeRecord> time;
    Nullable<uint32_t> received;    // rxnb
    Nullable<uint32_t> receivedOk;  // rxok
    Nullable<uint32_t> forwarded;   // rxfw
    Nullable<float> ackRatio;       // ackr / 100
    Nullable<uint32_t> downlinks;   // dwnb
    Nullable<uint32_t> transmitted; // txnb

    // Set for a report of the extended form (its "hal" names that form).
    bool extended = false;
    Nullable<TimeRecord> boot;
    Nullable<int32_t> listenOk;      // lmok
    Nullable<int32_t> listenStatus;  // lmst
    Nullable<int32_t> temperature;   // temp
    Nullable<uint16_t> fpgaVersion;
    Nullable<uint16_t> dspVersion;
    Nullable<uint32_t> ppsCount;     // lpps
};

// A position a gateway reported (degrees, metres).
struct PositionSample {
    double latitude = 0;
    double longitude = 0;
    int32_t altitude = 0;
};

// The averaged position of one gateway. A report close to the average moves
// it by 1/length of the difference; one further away than the deviation
// limit in latitude or longitude restarts it, so a gateway that was moved
// settles on its new place.
struct GatewayPositionAverage {
    // Highest sample count; a length above it never completes.
    static constexpr uint16_t MAX_SAMPLES = 10;

    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    bool latitudeValid = false;
    bool longitudeValid = false;
    bool altitudeValid = false;
    uint16_t samples = 0;
    // Set by the gateway record; these defaults only keep a fresh record sane.
    uint16_t length = MAX_SAMPLES;
    double deviationLimit = 0.001;

    // Adds one report. True when the count of samples has reached the
    // averaging length, i.e. the average is worth storing.
    bool add(const PositionSample& sample);
    // The averaged position as the database stores it.
    GatewayPosition toPosition() const;
};
