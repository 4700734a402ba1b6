#include "RadiusAcc.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include "AlertConfig.h"
#include "RadiusClient.h"
#include "nrv/Logger.h"

RadiusAcc& RadiusAcc::instance() {
    static RadiusAcc accounting;
    // Started only now that the object is complete.
    static const bool started = accounting.start();
    (void)started;
    return accounting;
}

RadiusAcc::RadiusAcc() : NRV::Thread("radius-acc", true), cancelEvent_(eventfd(0, EFD_CLOEXEC)) {}

RadiusAcc::~RadiusAcc() {
    // Wake the worker wherever it waits (queue or a server's answer) so that
    // the join never hangs, then release the client it was using.
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop();
    }
    queued_.notify_all();
    if (cancelEvent_ >= 0) {
        const uint64_t one = 1;
        if (write(cancelEvent_, &one, sizeof one) != sizeof one) {
            // The stop flag still ends the worker after its current request.
        }
    }
    wait();
    radius_close(client_);
    if (cancelEvent_ >= 0) close(cancelEvent_);
}

bool RadiusAcc::init() {
    NRV_LOG_INFO("radius acc init");
    const AlertConfig& config = AlertConfig::instance();
    const RadiusAccounting& settings = config.radius;
    if (!settings.enabled || settings.secret.empty()) return true;

    RadiusClient* client = radius_open(settings.secret.c_str());
    if (!client) {
        NRV_LOG_ERROR("init radauth failed");
        return false;
    }
    radius_set_cancel_descriptor(client, cancelEvent_);
    // The client corrects a time-out or tries count outside its ranges.
    const int timeout = static_cast<int>(settings.timeout);
    const int tries = static_cast<int>(settings.retries);
    radius_add_server(client, RADIUS_ACCOUNTING_SERVERS, settings.host.c_str(), settings.port.c_str(), timeout, tries);
    if (!settings.secondaryHost.empty())
        radius_add_server(client, RADIUS_ACCOUNTING_SERVERS, settings.secondaryHost.c_str(),
                          settings.secondaryPort.c_str(), timeout, tries);

    std::lock_guard<std::mutex> guard(lock_);
    nasIdentity_ = settings.nasIdentity;
    vendorId_ = config.isPartnerEdition() ? PARTNER_VENDOR_ID : VENDOR_ID;
    client_ = client;
    return true;
}

bool RadiusAcc::push(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!client_) return false;
    if (text.empty()) return true;
    if (queue_.size() > QUEUE_LIMIT)
        NRV_LOG_ERROR("Can`t add message to notify radius queue. Queue is full.");
    else
        queue_.push_back(text);
    queued_.notify_one();
    return true;
}

void RadiusAcc::run() {
    for (;;) {
        std::string text;
        {
            std::unique_lock<std::mutex> guard(lock_);
            queued_.wait(guard, [this] { return isCanceled() || !queue_.empty(); });
            if (isCanceled()) return;
            text = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!text.empty()) send(text);
    }
}

void RadiusAcc::send(const std::string& text) {
    // The client and the identity were set under the lock before the first
    // text could be queued, and never change afterwards.
    radius_create_request(client_, RADIUS_ACCOUNTING_REQUEST);
    if (!nasIdentity_.empty() && nasIdentity_.size() <= RADIUS_MAX_VALUE)
        radius_put_string(client_, RADIUS_NAS_IDENTIFIER, nasIdentity_.c_str());
    if (text.size() <= RADIUS_MAX_VENDOR_VALUE)
        radius_put_vendor_attr(client_, vendorId_, VENDOR_TYPE_EVENT, text.data(), text.size());
    int code = lastAnswerCode_;
    const int sent = radius_send_request(client_, &code);
    lastAnswerCode_ = code;
    // A send given up because the object is going away is not reported.
    if ((sent != 0 || code != RADIUS_ACCOUNTING_RESPONSE) && !isCanceled()) NRV_LOG_ERROR("Return code = [%d]", code);
}
