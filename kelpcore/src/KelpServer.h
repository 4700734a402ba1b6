#pragma once
// kelpcore: relays cloud requests of the local programs (UDP on
// 127.0.0.1) to the cloud network-server service over HTTPS and publishes
// the answers on "lora/kelp".
#include <string>

// The whole program: start-up, the relay loop on the calling thread and the
// end. Returns the exit status.
int runKelpServer(int argc, char** argv);

// The relay loop: takes one request at a time until the stop flag is set
// (then 0). Reads the process configuration and the identity text.
int KelpReceiveFunction();
// The MQTT thread: keep-alives, reconnects and the queued replies.
void* KelpMqttThread(void*);

// The gateway identity text built by start-up.
const std::string& gatewayIdentityText();
void setGatewayIdentityText(const std::string& identity);

// The MQTT client id of the relay (its broker subscriptions follow from it).
extern const char* const KELP_CLIENT_ID;
