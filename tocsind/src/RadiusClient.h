#pragma once
// A small RADIUS client: one handle, one request at a time in a fixed
// buffer, sent over UDP to a circular list of servers with time-outs and
// tries, and the answer checked against the shared secret.
//
// Every operation answers 0 on success and -1 on failure (or null); nothing
// is logged here. A handle is used by one thread at a time.
#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

struct RadiusClient;

// Packet codes.
enum : int {
    RADIUS_ACCESS_REQUEST = 1,
    RADIUS_ACCESS_ACCEPT = 2,
    RADIUS_ACCESS_REJECT = 3,
    RADIUS_ACCOUNTING_REQUEST = 4,
    RADIUS_ACCOUNTING_RESPONSE = 5,
    RADIUS_ACCESS_CHALLENGE = 11,
};

// Attribute types.
enum : int {
    RADIUS_USER_PASSWORD = 2,
    RADIUS_VENDOR_SPECIFIC = 26,
    RADIUS_NAS_IDENTIFIER = 32,
    RADIUS_EAP_MESSAGE = 79,
    RADIUS_MESSAGE_AUTHENTICATOR = 80,
};

// Server lists.
enum : int {
    RADIUS_AUTHENTICATION_SERVERS = 1,
    RADIUS_ACCOUNTING_SERVERS = 2,
};

// Failure callback events: one server gave no valid answer (1 for an
// authentication request, 5 for accounting), or every server failed (0, 4).
enum : int {
    RADIUS_EVENT_AUTHENTICATION_FAILED = 0,
    RADIUS_EVENT_AUTHENTICATION_SERVER_FAILED = 1,
    RADIUS_EVENT_ACCOUNTING_FAILED = 4,
    RADIUS_EVENT_ACCOUNTING_SERVER_FAILED = 5,
};

constexpr std::size_t RADIUS_PACKET_SIZE = 4096;
constexpr std::size_t RADIUS_HEADER_SIZE = 20;
constexpr std::size_t RADIUS_MAX_VALUE = 253;
constexpr std::size_t RADIUS_MAX_VENDOR_VALUE = 247;

using RadiusFailureCallback = void (*)(int event, RadiusClient* handle, int requestCode);

// Handle and server list.
RadiusClient* radius_open(const char* secret);
void radius_close(RadiusClient* handle);
// Time-outs outside 1..60 s and tries outside 1..10 become 3.
int radius_add_server(RadiusClient* handle, int list, const char* host, const char* port, int timeoutSeconds,
                      int tries);
// Time-out and tries of the list's current entry, as stored.
int radius_current_server(RadiusClient* handle, int list, int* timeoutSeconds, int* tries);
void radius_set_callback(RadiusClient* handle, RadiusFailureCallback callback);
// A descriptor that, once readable, makes a waiting send give up at once, so
// that an owner shutting down never waits for a server's time-outs (-1: none).
void radius_set_cancel_descriptor(RadiusClient* handle, int descriptor);

// Building a request.
int radius_create_request(RadiusClient* handle, int code);
int radius_put_attr(RadiusClient* handle, int type, const void* value, std::size_t length);
int radius_put_int(RadiusClient* handle, int type, uint32_t value);
int radius_put_addr(RadiusClient* handle, int type, in_addr_t address);
int radius_put_string(RadiusClient* handle, int type, const char* text);
int radius_put_user_password(RadiusClient* handle, const char* text);
int radius_put_user_password_len(RadiusClient* handle, const void* text, std::size_t length);
int radius_put_vendor_raw(RadiusClient* handle, uint32_t vendorId, const void* value, std::size_t length);
int radius_put_vendor_attr(RadiusClient* handle, uint32_t vendorId, int vendorType, const void* value,
                           std::size_t length);
int radius_put_vendor_int(RadiusClient* handle, uint32_t vendorId, int vendorType, uint32_t value);
int radius_put_vendor_addr(RadiusClient* handle, uint32_t vendorId, int vendorType, in_addr_t address);
int radius_put_vendor_string(RadiusClient* handle, uint32_t vendorId, int vendorType, const char* text);
int radius_put_eap_message(RadiusClient* handle, const void* data, std::size_t length);

// Sends the request and waits for a valid answer; its code goes to `code`.
int radius_send_request(RadiusClient* handle, int* code);

// Reading the answer. An attribute is a pointer to its type octet.
const uint8_t* radius_next_attr(RadiusClient* handle, const uint8_t* previous, int* type);
const uint8_t* radius_find_attr(RadiusClient* handle, const uint8_t* previous, int type);
const uint8_t* radius_find_vendor_attr(RadiusClient* handle, const uint8_t* previous, uint32_t vendorId);
int radius_attr_value(const uint8_t* attr, const uint8_t** value, std::size_t* length);
int radius_attr_int(const uint8_t* attr, uint32_t* value);
int radius_attr_addr(const uint8_t* attr, in_addr_t* address);
int radius_vendor_id(const uint8_t* attr, uint32_t* vendorId);
int radius_vendor_raw_value(const uint8_t* attr, const uint8_t** value, std::size_t* length);
int radius_vendor_type(const uint8_t* attr, int* vendorType);
int radius_vendor_value(const uint8_t* attr, const uint8_t** value, std::size_t* length);
int radius_vendor_int(const uint8_t* attr, uint32_t* value);
int radius_vendor_addr(const uint8_t* attr, in_addr_t* address);
int radius_get_eap_message(RadiusClient* handle, void* buffer, std::size_t* length);

// Host of the server tried last (the one that answered after a success).
const char* radius_server_host(RadiusClient* handle);
