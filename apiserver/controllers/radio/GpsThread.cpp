/*
 * Runs the single background GPS reader. instance creates and starts it on demand. Each run
 * iteration calls readOnce, which asks the library for a reading and stores it under the lock,
 * good or bad, so getLastPosition can copy it from other threads. After a good reading it also
 * writes the coordinates into the thread's own Gps model. readOnce answers the next sleep length,
 * and the loop stops when the thread is canceled or sleep answers false.
 */
#include "controllers/radio/GpsThread.h"

#include <mutex>

#include <nrv/Logger.h>
#include <nrv/gps/NrvGps.h>

#include "controllers/radio/Gps.h"
#include "controllers/radio/GpsKeys.h"
#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

using namespace GpsKeys;

namespace {

// The receiver's own time limit for one reading.
const int READ_TIMEOUT = 30;

std::atomic<GpsThread*> theInstance{nullptr};
std::mutex instanceLock;

}  // namespace

GpsThread* GpsThread::instance() {
    // Double-checked creation: the common path is a lock-free atomic load. The mutex and second
    // check let only one caller create and start the thread when several arrive at once.
    GpsThread* existing = theInstance.load();
    if (existing != nullptr) return existing;
    // Checked before taking the lock, so devices without GPS never create a thread and get null on
    // every call.
    if (!System().hasCapability(SystemRecord::CAPABILITY_GPS)) return nullptr;
    std::lock_guard<std::mutex> guard(instanceLock);
    if (theInstance.load() == nullptr) {
        // Lives until the process ends.
        GpsThread* created = new GpsThread(DEFAULT_PERIOD_MS);
        created->start();
        theInstance.store(created);
    }
    return theInstance.load();
}

GpsThread::GpsThread(uint32_t periodMs)
    : NRV::Thread("GpsThread", true), period(periodMs), settings(new Gps()) {}

GpsThread::~GpsThread() {
    // Stopping and joining here keeps run from touching settings, record or lock after they are
    // destroyed.
    stop();
    wait();
}

void GpsThread::setRefreshPeriod(uint32_t periodMs) {
    // Values are clamped, not refused: 500 becomes 1000 and 100000000 becomes 86400000. A new
    // period applies to the sleep after the next reading.
    if (periodMs < MIN_PERIOD_MS) {
        NRV_LOG_INFO("NRV::GWX::GpsThread::setRefreshPeriod(%u) is below the minimum allowed, setting period to "
                     "minimum of %u ms",
                     periodMs, MIN_PERIOD_MS);
        periodMs = MIN_PERIOD_MS;
    } else if (periodMs > MAX_PERIOD_MS) {
        NRV_LOG_INFO("NRV::GWX::GpsThread::setRefreshPeriod(%u) is above the maximum allowed, setting period to "
                     "maximum of %u ms",
                     periodMs, MAX_PERIOD_MS);
        periodMs = MAX_PERIOD_MS;
    }
    period = periodMs;
}

void GpsThread::getLastPosition(Position& position) {
    LockGuard guard(lock);
    position = record;
}

void GpsThread::storePosition(const NrvGpsData& reading, int32_t result) {
    // Holding the lock across all seven fields means a reader never sees a mix of two readings.
    LockGuard guard(lock);
    record.latitude = reading.latitude;
    record.longitude = reading.longitude;
    record.altitude = reading.altitude;
    record.time = reading.time;
    record.satellites = reading.satellites;
    record.fix = reading.fix;
    record.result = result;
}

uint32_t GpsThread::readOnce(int32_t iteration, Gps& model) {
    // Value-initialised, so a failed read that fills nothing stores zeros along with its negative
    // result.
    NrvGpsData reading{};
    const int32_t result = nrvGPSGetData(&reading, READ_TIMEOUT);
    if (result < 0) {
        NRV_LOG_ERROR("NRV::GWX::GpsThread::run() : [Loop iteration %d] : Error: %s", iteration,
                      nrvGPSGetLastErrorMsg());
        storePosition(reading, result);
        // A receiver without a fix is asked again sooner.
        return period.load() / 5;
    }
    storePosition(reading, result);
    NRV_LOG_INFO("NRV::GWX::GpsThread::run() : [Loop iteration %d] : Saving latest coordinates to database",
                 iteration);
    Position position;
    getLastPosition(position);
    // The model is this thread's own copy; it is not saved.
    if (!model.isObject()) model = Json::Value(Json::objectValue);
    Json::Value& coordinates = model[KEY_COORDINATES];
    if (!coordinates.isObject()) coordinates = Json::Value(Json::objectValue);
    coordinates[KEY_LONGITUDE] = position.longitude;
    coordinates[KEY_LATITUDE] = position.latitude;
    coordinates[KEY_ALTITUDE] = position.altitude;
    coordinates[KEY_TIMESTAMP] = position.time;
    coordinates[KEY_NUM_SATELLITES] = position.satellites;
    coordinates[KEY_FIX_STATUS] = position.fix;
    return period.load();
}

void GpsThread::run() {
    for (int32_t iteration = 1; !isCanceled(); ++iteration) {
        // Iterations are counted from 1 only for the log lines.
        if (!sleep(readOnce(iteration, *settings))) break;
    }
}

}  // namespace GWX
}  // namespace NRV
