#pragma once
// The three handler interfaces of the alert daemon's monitors. A monitor
// class derives from Monitor first, then from OnAlarm and/or OnMessage.
#include <cstdint>

class Monitor {
public:
    virtual ~Monitor() = default;
    // Called once after every enabled monitor exists: arms the first timers
    // and makes the subscriptions.
    virtual bool init() = 0;
};

class OnAlarm {
public:
    virtual ~OnAlarm() = default;
    // A one-shot timer armed with AlertServer::addTimer has expired.
    virtual void onAlarm(int32_t timerId) = 0;
};

class OnMessage {
public:
    virtual ~OnMessage() = default;
    // A 392-byte security event record of a subscribed kind; the pointer is
    // valid only during the call.
    virtual void onMessage(const void* record) = 0;
};
