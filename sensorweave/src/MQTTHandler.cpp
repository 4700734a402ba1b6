#include "MQTTHandler.h"

#include "nrv/Logger.h"

const char* const MQTTHandler::DEFAULT_HOST = "127.0.0.1";

namespace {

// Waits between reconnection attempts: 2, 4, 6, 8, then 10 s.
const unsigned int RECONNECT_FIRST_S = 2;
const unsigned int RECONNECT_MAX_S = 10;
const int QOS_AT_LEAST_ONCE = 1;

}  // namespace

MQTTHandler::MQTTHandler(const char* clientId) : mosqpp::mosquittopp(clientId, true) {
    // Paired with the clean-up in the destructor, so that the client library
    // is ready whether or not the settings are ever changed.
    mosqpp::lib_init();
}

MQTTHandler::~MQTTHandler() {
    // Disconnecting first lets the network thread end on its own, also
    // while it waits to reconnect; waiting for it before that could hang.
    disconnect();
    loop_stop(false);
    mosqpp::lib_cleanup();
}

bool MQTTHandler::configure(const Json::Value& settings) {
    const Json::Value& host = settings["host"];
    if (host.isString())
        m_host = host.asString();
    else
        NRV_LOG_WARNING("[MQTT-HANDLER] Failed to parse server address use %s", DEFAULT_HOST);
    const Json::Value& port = settings["port"];
    if (port.isInt())
        m_port = port.asInt();
    else
        NRV_LOG_WARNING("[MQTT-HANDLER] Failed to parse server port use %d", DEFAULT_PORT);
    const Json::Value& keepalive = settings["keepalive"];
    if (keepalive.isInt())
        m_keepalive = keepalive.asInt();
    else
        NRV_LOG_WARNING("[MQTT-HANDLER] Failed to parse keepalive use %d", DEFAULT_KEEPALIVE);
    const Json::Value& reconnect = settings["reconnect"];
    if (reconnect.isBool())
        m_autoReconnect = reconnect.asBool();
    else
        NRV_LOG_WARNING("[MQTT-HANDLER] Failed to parse auto reconnect use true");
    return mosqpp::lib_init() == MOSQ_ERR_SUCCESS;
}

bool MQTTHandler::setServer(const std::string& host, int port, bool autoReconnect) {
    m_host = host;
    m_port = port;
    m_autoReconnect = autoReconnect;
    return mosqpp::lib_init() == MOSQ_ERR_SUCCESS;
}

void MQTTHandler::start() {
    if (m_autoReconnect)
        reconnect_delay_set(RECONNECT_FIRST_S, RECONNECT_MAX_S, false);
    connect(m_host.c_str(), m_port, m_keepalive);
    loop_start();
}

bool MQTTHandler::publish(const std::string& topic, const std::string& payload) {
    const std::size_t bytes = topic.size() + payload.size();
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        if (bytes > MAX_UNACKNOWLEDGED_BYTES - m_unacknowledgedBytes) {
            // One line for a run of drops: a flood must not flood the log too.
            if (m_droppedInRun++ == 0)
                NRV_LOG_ERROR("[MQTT-HANDLER] %zu bytes published wait for the broker's acknowledgement: "
                              "messages are dropped until it has taken more",
                              m_unacknowledgedBytes);
            return false;
        }
        endDropRun();
        // Counted before the call: the broker may acknowledge the message
        // before the call returns.
        m_unacknowledgedBytes += bytes;
    }
    int mid = 0;
    const bool taken = mosqpp::mosquittopp::publish(&mid, topic.c_str(), static_cast<int>(payload.size()),
                                                    payload.data(), QOS_AT_LEAST_ONCE, false) == MOSQ_ERR_SUCCESS;
    std::lock_guard<std::mutex> guard(m_publishLock);
    if (taken && m_acknowledgedEarly.erase(mid) == 0)
        m_unacknowledged[mid] = bytes;
    else
        m_unacknowledgedBytes -= bytes;
    return taken;
}

std::size_t MQTTHandler::unacknowledgedBytes() {
    std::lock_guard<std::mutex> guard(m_publishLock);
    return m_unacknowledgedBytes;
}

void MQTTHandler::on_publish(int mid) {
    std::lock_guard<std::mutex> guard(m_publishLock);
    const auto message = m_unacknowledged.find(mid);
    if (message == m_unacknowledged.end()) {
        m_acknowledgedEarly.insert(mid);
        return;
    }
    m_unacknowledgedBytes -= message->second;
    m_unacknowledged.erase(message);
    if (m_unacknowledgedBytes == 0)
        endDropRun();
}

void MQTTHandler::endDropRun() {
    if (m_droppedInRun == 0)
        return;
    NRV_LOG_ERROR("[MQTT-HANDLER] %zu messages not published while the broker was behind", m_droppedInRun);
    m_droppedInRun = 0;
}

void MQTTHandler::on_disconnect(int rc) { NRV_LOG_ERROR("[MQTT-HANDLER] MQTT - disconnected (%d)", rc); }
