#pragma once
// The GPS position thread: reads the receiver through the board's GPS library
// in the background and keeps the latest reading, good or bad, for the
// statistics. One per process, and only on devices with a GPS receiver.
#include <atomic>
#include <cstdint>
#include <memory>

#include <nrv/Lock.h>
#include <nrv/Thread.h>

struct NrvGpsData;

namespace NRV {
namespace GWX {

class Gps;

class GpsThread : public NRV::Thread {
public:
    // The latest reading and what the library answered for it ("result":
    // negative on failure, 0 before the first reading).
    struct Position {
        double latitude = 0;
        double longitude = 0;
        double altitude = 0;
        double time = 0;
        int32_t satellites = 0;
        int32_t fix = 0;
        int32_t result = 0;
    };

    static const uint32_t DEFAULT_PERIOD_MS = 60000;
    static const uint32_t MIN_PERIOD_MS = 1000;
    static const uint32_t MAX_PERIOD_MS = 86400000;

    // The process's thread, created and started on first use on a device with
    // the "gps" capability; null on any other device (asked again next time).
    static GpsThread* instance();

    // Not started; the period is taken as given. Builds the thread's own
    // GPS settings model here, on the caller's (request) thread, which owns
    // the configuration database.
    explicit GpsThread(uint32_t periodMs);
    ~GpsThread() override;

    // Held between MIN_PERIOD_MS and MAX_PERIOD_MS.
    void setRefreshPeriod(uint32_t periodMs);
    uint32_t getRefreshPeriod() const { return period.load(); }
    void getLastPosition(Position& position);
    void storePosition(const NrvGpsData& reading, int32_t result);

    // One reading (`iteration` counts from 1): stores it, puts a good one
    // into the model's coordinates, and answers how long to wait before the
    // next: the period after a good reading, a fifth of it after a failure.
    uint32_t readOnce(int32_t iteration, Gps& model);

protected:
    void run() override;

private:
    std::atomic<uint32_t> period;
    // Takes each good reading's coordinates; never saved.
    std::unique_ptr<Gps> settings;
    Position record;
    NRV::Lock lock;
};

}  // namespace GWX
}  // namespace NRV
