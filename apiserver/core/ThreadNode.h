#pragma once
// A worker thread that collects slow status data (radio queries, scans,
// transfers) on request, keeps the last result for readers on the request
// thread and publishes every new result to its subscribers.
//
// Collections run only on the worker, whenever a refresh is pending; the
// pending flag is checked every 200 ms. A node with a refresh period asks for
// a new collection on every read; one with period 0 collects once per
// requestRefresh() and its data never expires. A reader may wait up to a
// timeout for the collection that its read asked for.
#include <atomic>
#include <cstdint>
#include <string>

#include <json/json.h>

#include <nrv/AutoPtr.h>
#include <nrv/Lock.h>
#include <nrv/Publisher.h>
#include <nrv/Thread.h>

namespace NRV {
namespace API {

class ThreadNode : public Publisher<Json::Value>, public Thread {
public:
    // What a read of data older than its expiry time gets.
    enum ExpiryMode { EXPIRY_NONE = 0, EXPIRY_MARK = 1, EXPIRY_EMPTY = 2 };

    // `timestamped`: each collected result is stamped with the UTC time.
    ThreadNode(const std::string& name, Json::ValueType dataType, int expiryMode, bool timestamped);
    // Stops the worker and waits for it. A subclass whose collect() uses
    // its own members stops the worker in its own destructor first.
    ~ThreadNode() override;

    // Starts the worker with a collection pending.
    virtual bool start();
    virtual void stop();

    // A copy of the data, after waiting up to `timeoutMs` for a fresh
    // collection (0: no wait), with the expiry rule applied.
    Json::Value getData(uint32_t timeoutMs);
    // Stores data without a collection, stamp or notification; false when
    // its JSON type is not the node's.
    bool setData(const Json::Value& data);
    void requestRefresh();
    void setRefreshPeriod(uint32_t periodMs);

    // Microseconds of the wall clock.
    uint64_t getLastUpdateTime() const { return m_lastUpdate.load(); }
    uint64_t getRefreshPeriod() const { return m_refreshPeriod.load(); }
    uint64_t getExpiryTime() const { return m_expiry.load(); }

protected:
    // Produces a fresh result; runs on the worker.
    virtual Json::Value collect() = 0;
    // A copy of the data with the expiry rule applied, without asking for a
    // collection (for collect(), which would otherwise schedule the next).
    Json::Value peekData() const;
    void run() override;

private:
    void refresh(const Json::Value& result);
    void stampData(Json::Value& value) const;
    void applyExpiry(Json::Value& value) const;

    const bool m_timestamped;
    const int m_expiryMode;
    const Json::ValueType m_dataType;
    // Shared between the worker and the readers without a lock.
    std::atomic<bool> m_refreshPending;
    std::atomic<bool> m_onDemand;
    std::atomic<uint64_t> m_lastUpdate;
    std::atomic<uint64_t> m_refreshPeriod;
    std::atomic<uint64_t> m_expiry;
    // Guarded by the data lock; the count of stored collections tells a
    // waiting reader that its collection has arrived.
    Json::Value m_data;
    uint64_t m_collections;
    AutoPtr<Lock> m_dataLock;
    AutoPtr<Condition> m_refreshed;
};

}  // namespace API
}  // namespace NRV
