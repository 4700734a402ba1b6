#pragma once
// Receiver of the alert daemon's trap requests: System V messages whose type
// is the event number (the body carries nothing).
namespace gwxsnmp {

class MsgReceiver {
public:
    using Dispatcher = void (*)(long event, void* context);

    MsgReceiver() = default;
    // The queue is left in place: it outlives the agent.
    ~MsgReceiver() {}

    // Opens the queue, creating it (owner and group may use it); false when
    // already open or when it cannot be had.
    bool init();
    void registerDispatcher(Dispatcher dispatcher, void* context);
    // Hands every queued event to the dispatcher, in queue order.
    void pollAlerts();
    // The next event number, 0 when there is none.
    long pollNextAlert();

    int queueId() const { return m_queueId; }

private:
    int m_queueId = -1;
    Dispatcher m_dispatcher = nullptr;
    void* m_context = nullptr;
};

}  // namespace gwxsnmp
