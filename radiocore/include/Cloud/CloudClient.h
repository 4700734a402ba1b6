#pragma once
// The client of the cloud network-server service. Every request is one UDP
// datagram holding a JSON object, sent from the kelp socket to the local
// cloud relay (kelpcore) on 127.0.0.1 at udp.kelpPort; the relay makes the
// HTTPS call and publishes the service's answer on "lora/kelp"
// (CloudAnswers.h).
//
// Requests built on any thread either wait in the cloud request queue for
// KelpThread, or are sent at once where the caller's timing matters (the
// end-device update, the statistics report, the MAC layer's reports).
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace KelpSender {

// The most bytes one request datagram carries; the relay reads as many.
// A longer request is refused whole rather than cut.
constexpr std::size_t MAX_REQUEST_BYTES = 65535;
constexpr uint16_t DEFAULT_PORT = 1790;

// udp.kelpPort when it is a port number, else 1790.
uint16_t configuredPort();

// Binds the kelp socket to 127.0.0.1 on a port the system chooses; false
// (with the socket's error logged) when it cannot.
bool bindSocket();
void closeSocket();

// Sends one request text at once to the relay; false (logged at debug
// level "KELP request failed") when it did not leave or is too long.
bool sendNow(const std::string& text);

// Takes the oldest queued request text; false when the queue is empty.
bool takeQueued(std::string& text);
// Waits up to `milliseconds` for a request to be queued; true when one is.
bool waitForQueued(uint64_t milliseconds);
// Drops every queued request (tests, shut-down).
void clearQueue();

}  // namespace KelpSender

// Queues the request (an object with "method", "path" and "request") for
// KelpThread after setting request.brisal_serial to the gateway serial.
// False, and nothing queued, without a "path".
bool queueKelpRequest(Json::Value request);

// The cloud-service sender thread: binds the kelp socket, checks in at once
// and then every check-in interval, and sends the queued requests.
void* KelpThread(void*);

// Queues a check-in with the lists' uuids and update times. True when it
// was queued.
bool kelpCheckIn();
// Sends the end device's attributes (which carry "deveui") to the service
// at once; false when the datagram did not leave.
bool kelpPostEndDevice(const Json::Value& attributes);
// Queues a gateway's spectral scan result (JSON text); false when the text
// is no JSON.
bool kelpPostSpectralScan(uint64_t gatewayEui, const std::string& resultText);
// The five-minute network statistics report (see CloudRequests.cpp).
void reportNetworkStatistics();

// The check-in interval in milliseconds: network.kelpCheckinInterval until
// the service names another.
uint64_t checkInIntervalMs();
void setCheckInIntervalMs(uint64_t milliseconds);
// Read network.kelpCheckinInterval again (KelpThread does at every bind).
void resetCheckInInterval();

// Connects the MAC-layer and forwarder links (reports, spectral scan
// results, the replies on "lora/kelp") to this client. Start-up calls it
// once before any worker thread runs.
void connectCloudClient();
