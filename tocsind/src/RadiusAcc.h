#pragma once
// RADIUS accounting of user and system events: the dispatcher pushes each
// event text on the main thread, and a worker sends one Accounting-Request
// per text to the configured servers.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <condition_variable>
#include <string>

#include "nrv/Thread.h"

struct RadiusClient;

class RadiusAcc : public NRV::Thread {
public:
    static constexpr std::size_t QUEUE_LIMIT = 100;
    static constexpr uint32_t VENDOR_ID = 59317;
    static constexpr uint32_t PARTNER_VENDOR_ID = 48263;
    static constexpr int VENDOR_TYPE_EVENT = 11;

    // The process's one accounting object; its worker starts with it.
    static RadiusAcc& instance();

    // Not started: call start() once the object is complete (instance() does).
    RadiusAcc();
    ~RadiusAcc() override;

    // Turns accounting on from the configuration's RADIUS settings, or leaves
    // it off (disabled, or no secret). False when the client cannot be opened.
    bool init();
    // Queues one event text. False while accounting is off; true otherwise,
    // also when the text was empty or dropped because the queue is full.
    bool push(const std::string& text);

protected:
    void run() override;

private:
    void send(const std::string& text);

    std::string nasIdentity_;
    uint32_t vendorId_ = VENDOR_ID;
    RadiusClient* client_ = nullptr;
    int cancelEvent_ = -1;  // readable once the object is being destroyed
    int lastAnswerCode_ = 0;

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::string> queue_;
};
