#pragma once
// The service's MQTT client: broker settings, connection with automatic
// reconnection, and publication at quality of service 1.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <json/value.h>
#include <mosquittopp.h>

class MQTTHandler : public mosqpp::mosquittopp {
public:
    static const char* const DEFAULT_HOST;  // "127.0.0.1"
    static const int DEFAULT_PORT = 1883;
    static const int DEFAULT_KEEPALIVE = 60;
    // What the messages handed to the library and not yet acknowledged by
    // the broker may hold (payload and topic). The library keeps every
    // message it cannot send at once: a broker slower than the service, or
    // away, would otherwise let a flood of uplinks grow the service
    // without bound. Past it a message is dropped, until acknowledgements
    // make room again.
    static constexpr std::size_t MAX_UNACKNOWLEDGED_BYTES = 32 * 1024 * 1024;

    explicit MQTTHandler(const char* clientId);
    ~MQTTHandler() override;

    // Takes "host", "port", "keepalive" and "reconnect" from a JSON object;
    // a member missing or of another type keeps its setting (warned).
    // Then initialises the client library; true when that succeeded.
    bool configure(const Json::Value& settings);
    bool setServer(const std::string& host, int port, bool autoReconnect);

    // Connects and starts the library's network thread; failures are left
    // to its reconnect logic.
    void start();
    // Quality of service 1, not retained; true when the library took it.
    // False, too, when it would take the unacknowledged messages past
    // MAX_UNACKNOWLEDGED_BYTES: one line is logged for a run of such drops
    // and one with their count when it ends (a message taken again, or
    // every message acknowledged).
    bool publish(const std::string& topic, const std::string& payload);
    std::size_t unacknowledgedBytes();

    void on_disconnect(int rc) override;
    // The broker acknowledged message `mid`: its bytes are free again.
    void on_publish(int mid) override;

    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    int keepalive() const { return m_keepalive; }
    bool autoReconnect() const { return m_autoReconnect; }

protected:
    std::string m_host = DEFAULT_HOST;
    int m_port = DEFAULT_PORT;
    int m_keepalive = DEFAULT_KEEPALIVE;
    bool m_autoReconnect = true;

private:
    // Under m_publishLock. Logs the count of a run of drops that has ended.
    void endDropRun();

    // Taken by the publishing thread and the library's network thread;
    // never held while the library is called.
    std::mutex m_publishLock;
    // Bytes of each message handed to the library, by message id, until
    // the broker acknowledges it.
    std::unordered_map<int, std::size_t> m_unacknowledged;
    // Acknowledgements that came before their publish call returned its id.
    std::unordered_set<int> m_acknowledgedEarly;
    // The bytes of m_unacknowledged, and of the calls under way.
    std::size_t m_unacknowledgedBytes = 0;
    std::size_t m_droppedInRun = 0;
};
