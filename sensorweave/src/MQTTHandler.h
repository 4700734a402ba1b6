#pragma once
// The service's MQTT client: broker settings, connection with automatic
// reconnection, and publication at quality of service 1.
#include <string>

#include <json/value.h>
#include <mosquittopp.h>

class MQTTHandler : public mosqpp::mosquittopp {
public:
    static const char* const DEFAULT_HOST;  // "127.0.0.1"
    static const int DEFAULT_PORT = 1883;
    static const int DEFAULT_KEEPALIVE = 60;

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
    bool publish(const std::string& topic, const std::string& payload);

    void on_disconnect(int rc) override;

    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    int keepalive() const { return m_keepalive; }
    bool autoReconnect() const { return m_autoReconnect; }

protected:
    std::string m_host = DEFAULT_HOST;
    int m_port = DEFAULT_PORT;
    int m_keepalive = DEFAULT_KEEPALIVE;
    bool m_autoReconnect = true;
};
