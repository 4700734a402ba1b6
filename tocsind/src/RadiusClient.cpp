/*
 * Implements a small RADIUS client over one IPv4 UDP socket bound to an ephemeral port. A handle
 * holds the shared secret, a rolling identifier, circular lists of authentication and accounting
 * servers, and a single request buffer and answer buffer. Callers start a packet with
 * radius_create_request, append attributes with the put functions, then call radius_send_request.
 * That call signs the packet, walks the servers until one gives a valid answer, and leaves the
 * answer in the handle for the attribute readers. Reader pointers point into the handle and are
 * overwritten by the next send; the handle has no lock, so one thread uses it at a time.
 */
#include "RadiusClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// The header is code, identifier and two length bytes, followed by the 16-byte authenticator at
// offset 4.
constexpr std::size_t AUTHENTICATOR_OFFSET = 4;
constexpr std::size_t AUTHENTICATOR_SIZE = 16;
// Type byte, length byte and the 16-byte HMAC-MD5 value.
constexpr std::size_t MESSAGE_AUTHENTICATOR_SIZE = 18;
// Passwords longer than this are cut to 128 bytes, which is eight 16-byte blocks.
constexpr std::size_t PASSWORD_LIMIT = 128;

// One node of a circular, singly linked server list. The defaults of 3 seconds and 3 tries are
// also what radius_add_server stores when it is given an out-of-range value.
struct ServerEntry {
    ServerEntry* next = nullptr;
    std::string host;
    std::string port;
    int timeoutSeconds = 3;
    int tries = 3;
};

}  // namespace

// Each server-list pointer names the entry a send starts with. A send that gets an answer moves it
// to the server that answered, so later requests go there first.
struct RadiusClient {
    int socket = -1;
    std::string secret;
    // Used and then incremented on each send, wrapping from 255 to 0.
    uint8_t identifier = 0;
    ServerEntry* authenticationServers = nullptr;  // current entry of a circular list
    ServerEntry* accountingServers = nullptr;
    uint8_t request[RADIUS_PACKET_SIZE] = {};
    std::size_t requestLength = 0;
    uint8_t answer[RADIUS_PACKET_SIZE] = {};
    std::size_t answerLength = 0;
    // The entry tried most recently, whether or not it answered; radius_server_host reads it.
    ServerEntry* lastServer = nullptr;
    RadiusFailureCallback callback = nullptr;
    // When this descriptor turns readable, a waiting try ends with CANCELED and the send gives up.
    int cancelDescriptor = -1;
};

namespace {

// Big-endian length in bytes 2 and 3; for example, 0x01 0x2C reads as 300.
uint16_t readLength(const uint8_t* packet) { return static_cast<uint16_t>(packet[2] << 8 | packet[3]); }

void writeLength(uint8_t* packet, std::size_t length) {
    packet[2] = static_cast<uint8_t>(length >> 8);
    packet[3] = static_cast<uint8_t>(length & 0xff);
}

// MD5 over the given pieces in order.
void md5(std::initializer_list<std::pair<const void*, std::size_t>> pieces, uint8_t digest[AUTHENTICATOR_SIZE]) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (const auto& piece : pieces) EVP_DigestUpdate(context, piece.first, piece.second);
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
}

void hmacMd5(const std::string& key, const uint8_t* data, std::size_t length, uint8_t digest[AUTHENTICATOR_SIZE]) {
    unsigned int size = AUTHENTICATOR_SIZE;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), data, length, digest, &size);
}

// Deletes from current->next round to current, then current itself. With one entry, next is
// current, so the loop is skipped and only current is deleted.
void freeList(ServerEntry* current) {
    if (!current) return;
    ServerEntry* entry = current->next;
    while (entry != current) {
        ServerEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    delete current;
}

// radius_create_request must have run; it sets the request length to the header size.
bool hasHeader(const RadiusClient* handle) { return handle && handle->requestLength >= RADIUS_HEADER_SIZE; }

// Finds the attribute of `type` in a packet (null when absent).
uint8_t* findInPacket(uint8_t* packet, std::size_t length, int type) {
    std::size_t offset = RADIUS_HEADER_SIZE;
    // The walk stops at a truncated attribute or at a length byte below 2. A length of 0 would
    // otherwise never advance. A 20-byte packet holds no attributes and yields null.
    while (offset + 2 <= length && packet[offset + 1] >= 2 && offset + packet[offset + 1] <= length) {
        if (packet[offset] == type) return packet + offset;
        offset += packet[offset + 1];
    }
    return nullptr;
}

// Compares the raw address bytes, port included, so only a reply from the exact address the
// request went to is taken.
bool sameAddress(const sockaddr_storage& from, socklen_t fromLength, const addrinfo* to) {
    return fromLength == to->ai_addrlen && std::memcmp(&from, to->ai_addr, fromLength) == 0;
}

// Checks that the answer is long enough and carries the request's identifier. Its code must suit
// the request kind, and its authenticator must equal MD5 over code, identifier and length, the
// request authenticator, the attributes and the secret. An access answer's Message-Authenticator,
// if present, is checked as well.
bool answerIsValid(RadiusClient* handle, std::size_t received) {
    uint8_t* answer = handle->answer;
    const uint8_t* request = handle->request;
    if (received < RADIUS_HEADER_SIZE) return false;
    const std::size_t length = readLength(answer);
    // Bytes past the packet's own length field are ignored; only `length` bytes are hashed and
    // later read.
    if (length < RADIUS_HEADER_SIZE || received < length) return false;
    if (answer[1] != request[1]) return false;
    const int requestCode = request[0];
    const int code = answer[0];
    if (requestCode == RADIUS_ACCOUNTING_REQUEST && code != RADIUS_ACCOUNTING_RESPONSE) return false;
    if (requestCode == RADIUS_ACCESS_REQUEST && code != RADIUS_ACCESS_ACCEPT && code != RADIUS_ACCESS_REJECT &&
        code != RADIUS_ACCESS_CHALLENGE)
        return false;

    uint8_t expected[AUTHENTICATOR_SIZE];
    // The request's authenticator stands in for the answer's own field while hashing.
    md5({{answer, AUTHENTICATOR_OFFSET},
         {request + AUTHENTICATOR_OFFSET, AUTHENTICATOR_SIZE},
         {answer + RADIUS_HEADER_SIZE, length - RADIUS_HEADER_SIZE},
         {handle->secret.data(), handle->secret.size()}},
        expected);
    if (std::memcmp(expected, answer + AUTHENTICATOR_OFFSET, AUTHENTICATOR_SIZE) != 0) return false;

    // The check works on a copy, because the HMAC is computed with the attribute zeroed and the
    // request authenticator in place. The answer the readers see later must stay intact.
    if (requestCode == RADIUS_ACCESS_REQUEST && length > RADIUS_HEADER_SIZE) {
        uint8_t copy[RADIUS_PACKET_SIZE];
        std::memcpy(copy, answer, length);
        uint8_t* messageAuthenticator = findInPacket(copy, length, RADIUS_MESSAGE_AUTHENTICATOR);
        if (messageAuthenticator) {
            if (messageAuthenticator[1] != MESSAGE_AUTHENTICATOR_SIZE) return false;
            uint8_t received16[AUTHENTICATOR_SIZE];
            std::memcpy(received16, messageAuthenticator + 2, AUTHENTICATOR_SIZE);
            std::memset(messageAuthenticator + 2, 0, AUTHENTICATOR_SIZE);
            std::memcpy(copy + AUTHENTICATOR_OFFSET, request + AUTHENTICATOR_OFFSET, AUTHENTICATOR_SIZE);
            uint8_t computed[AUTHENTICATOR_SIZE];
            hmacMd5(handle->secret, copy, length, computed);
            if (std::memcmp(computed, received16, AUTHENTICATOR_SIZE) != 0) return false;
        } else if (findInPacket(copy, length, RADIUS_EAP_MESSAGE)) {
            // An EAP answer without a Message-Authenticator is refused.
            return false;
        }
    }
    // Set only on success; radius_send_request clears it first, so the readers find nothing after
    // a failed send.
    handle->answerLength = length;
    return true;
}

// A monotonic clock keeps wall-clock changes from stretching or cutting short a try's deadline.
long long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum class TryResult { ANSWERED, NO_ANSWER, CANCELED };

// One try: send the whole packet, then read datagrams until a valid answer
// arrives or the entry's time-out has passed.
TryResult tryOnce(RadiusClient* handle, const ServerEntry* server, const addrinfo* address) {
    ssize_t sent;
    do {
        sent = sendto(handle->socket, handle->request, handle->requestLength, 0, address->ai_addr, address->ai_addrlen);
    } while (sent < 0 && errno == EINTR);
    // A failed or partial send counts as one unanswered try, and the caller moves on to the next
    // attempt.
    if (sent != static_cast<ssize_t>(handle->requestLength)) return TryResult::NO_ANSWER;

    // One deadline per try; with a 3-second timeout it falls 3000 ms after the send. Foreign or
    // invalid datagrams do not restart it.
    const long long deadline = monotonicMs() + server->timeoutSeconds * 1000LL;
    for (;;) {
        const long long left = deadline - monotonicMs();
        if (left <= 0) return TryResult::NO_ANSWER;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(handle->socket, &readable);
        int highest = handle->socket;
        if (handle->cancelDescriptor >= 0) {
            FD_SET(handle->cancelDescriptor, &readable);
            highest = std::max(highest, handle->cancelDescriptor);
        }
        // The remaining milliseconds are split for select; 2500 ms left becomes 2 s and 500000 µs.
        timeval wait{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        const int ready = select(highest + 1, &readable, nullptr, nullptr, &wait);
        // After a signal, the time left is recomputed instead of ending the try.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return TryResult::NO_ANSWER;
        if (ready == 0) return TryResult::NO_ANSWER;
        // Cancellation is checked before reading, so it wins even if an answer arrived at the same
        // moment. The descriptor is not read here, so while it stays readable every later wait
        // ends at once.
        if (handle->cancelDescriptor >= 0 && FD_ISSET(handle->cancelDescriptor, &readable))
            return TryResult::CANCELED;

        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t received;
        do {
            fromLength = sizeof from;
            received = recvfrom(handle->socket, handle->answer, sizeof handle->answer, 0,
                                reinterpret_cast<sockaddr*>(&from), &fromLength);
        } while (received < 0 && errno == EINTR);
        if (received < 0) return TryResult::NO_ANSWER;
        // A datagram from another address is dropped, and the wait goes on with the time that is
        // left.
        if (!sameAddress(from, fromLength, address)) continue;
        if (answerIsValid(handle, static_cast<std::size_t>(received))) return TryResult::ANSWERED;
    }
}

// Builds a vendor sub-attribute (type, length as value+2, value) and wraps it with the vendor id.
// A 4-byte integer gives a 6-byte sub-attribute, a 10-byte vendor value and a 12-byte attribute.
int putVendorValue(RadiusClient* handle, uint32_t vendorId, int vendorType, const void* value, std::size_t length) {
    if (!value || length == 0 || length > RADIUS_MAX_VENDOR_VALUE) return -1;
    uint8_t data[2 + RADIUS_MAX_VENDOR_VALUE];
    data[0] = static_cast<uint8_t>(vendorType);
    data[1] = static_cast<uint8_t>(length + 2);
    std::memcpy(data + 2, value, length);
    return radius_put_vendor_raw(handle, vendorId, data, length + 2);
}

}  // namespace

// A null or empty secret is refused. On a socket or bind failure, nothing is kept and null is
// returned.
RadiusClient* radius_open(const char* secret) {
    if (!secret || !*secret) return nullptr;
    auto* handle = new (std::nothrow) RadiusClient();
    if (!handle) return nullptr;
    handle->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (handle->socket < 0 || bind(handle->socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (handle->socket >= 0) ::close(handle->socket);
        delete handle;
        return nullptr;
    }
    handle->secret = secret;
    // Seeds the identifier from the clock's seconds modulo 255, giving 0 to 254.
    handle->identifier = static_cast<uint8_t>(time(nullptr) % 255);
    return handle;
}

void radius_close(RadiusClient* handle) {
    if (!handle) return;
    freeList(handle->authenticationServers);
    freeList(handle->accountingServers);
    if (handle->socket >= 0) ::close(handle->socket);
    delete handle;
}

// The new entry goes in after the current one and becomes current. Sending therefore starts with
// the latest server and then goes round the others in the order they were added: after adding A, B
// and C, the walk is C, A, B.
int radius_add_server(RadiusClient* handle, int list, const char* host, const char* port, int timeoutSeconds,
                      int tries) {
    if (!handle || !host || !port) return -1;
    ServerEntry** current;
    if (list == RADIUS_AUTHENTICATION_SERVERS)
        current = &handle->authenticationServers;
    else if (list == RADIUS_ACCOUNTING_SERVERS)
        current = &handle->accountingServers;
    else
        return -1;
    auto* entry = new (std::nothrow) ServerEntry();
    if (!entry) return -1;
    entry->host = host;
    entry->port = port;
    // Out-of-range values are replaced by 3, not clamped: 0 or 120 both become 3.
    entry->timeoutSeconds = timeoutSeconds >= 1 && timeoutSeconds <= 60 ? timeoutSeconds : 3;
    entry->tries = tries >= 1 && tries <= 10 ? tries : 3;
    if (*current) {
        entry->next = (*current)->next;
        (*current)->next = entry;
    } else {
        entry->next = entry;
    }
    *current = entry;
    return 0;
}

void radius_set_callback(RadiusClient* handle, RadiusFailureCallback callback) {
    if (handle) handle->callback = callback;
}

void radius_set_cancel_descriptor(RadiusClient* handle, int descriptor) {
    if (handle) handle->cancelDescriptor = descriptor;
}

// Reports the settings of the entry a send would start with; an unknown or empty list gives -1.
int radius_current_server(RadiusClient* handle, int list, int* timeoutSeconds, int* tries) {
    if (!handle || !timeoutSeconds || !tries) return -1;
    const ServerEntry* current = list == RADIUS_AUTHENTICATION_SERVERS ? handle->authenticationServers
                                 : list == RADIUS_ACCOUNTING_SERVERS   ? handle->accountingServers
                                                                       : nullptr;
    if (!current) return -1;
    *timeoutSeconds = current->timeoutSeconds;
    *tries = current->tries;
    return 0;
}

// An access request gets 16 random bytes as its authenticator, which password hiding and the
// answer check use. An accounting request's authenticator is computed at send time. Resetting the
// length discards any attributes from an earlier request.
int radius_create_request(RadiusClient* handle, int code) {
    if (!handle) return -1;
    if (code == RADIUS_ACCESS_REQUEST) {
        const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (random < 0) return -1;
        const ssize_t got = ::read(random, handle->request + AUTHENTICATOR_OFFSET, AUTHENTICATOR_SIZE);
        ::close(random);
        if (got != static_cast<ssize_t>(AUTHENTICATOR_SIZE)) return -1;
    } else if (code != RADIUS_ACCOUNTING_REQUEST) {
        return -1;
    }
    handle->request[0] = static_cast<uint8_t>(code);
    handle->requestLength = RADIUS_HEADER_SIZE;
    writeLength(handle->request, handle->requestLength);
    return 0;
}

// Appends one attribute of 1 to RADIUS_MAX_VALUE value bytes, as long as the whole packet stays
// within RADIUS_PACKET_SIZE. On failure the request is unchanged.
int radius_put_attr(RadiusClient* handle, int type, const void* value, std::size_t length) {
    if (!hasHeader(handle) || !value || length == 0 || length > RADIUS_MAX_VALUE) return -1;
    if (handle->requestLength + 2 + length > RADIUS_PACKET_SIZE) return -1;
    uint8_t* attr = handle->request + handle->requestLength;
    attr[0] = static_cast<uint8_t>(type);
    attr[1] = static_cast<uint8_t>(length + 2);
    std::memcpy(attr + 2, value, length);
    handle->requestLength += length + 2;
    writeLength(handle->request, handle->requestLength);
    return 0;
}

int radius_put_int(RadiusClient* handle, int type, uint32_t value) {
    const uint32_t network = htonl(value);
    return radius_put_attr(handle, type, &network, sizeof network);
}

// The address is copied as stored, with no byte-order conversion, unlike radius_put_int.
int radius_put_addr(RadiusClient* handle, int type, in_addr_t address) {
    return radius_put_attr(handle, type, &address, sizeof address);
}

int radius_put_string(RadiusClient* handle, int type, const char* text) {
    if (!text) return -1;
    return radius_put_attr(handle, type, text, std::strlen(text));
}

int radius_put_user_password(RadiusClient* handle, const char* text) {
    if (!text) return -1;
    return radius_put_user_password_len(handle, text, std::strlen(text));
}

// Hides the password by XOR. Each 16-byte block is XORed with MD5 of the secret and the previous
// hidden block, and the first block uses the request authenticator instead. It therefore belongs
// after radius_create_request on an access request.
int radius_put_user_password_len(RadiusClient* handle, const void* text, std::size_t length) {
    if (!hasHeader(handle) || (!text && length > 0)) return -1;
    length = std::min(length, PASSWORD_LIMIT);
    // Zero-padded to a multiple of 16: 20 bytes becomes 32, and an empty password still yields one
    // 16-byte block.
    const std::size_t padded = length == 0 ? AUTHENTICATOR_SIZE : (length + 15) / 16 * 16;
    uint8_t hidden[PASSWORD_LIMIT] = {};
    if (length > 0) std::memcpy(hidden, text, length);
    const uint8_t* previous = handle->request + AUTHENTICATOR_OFFSET;
    for (std::size_t block = 0; block < padded; block += AUTHENTICATOR_SIZE) {
        uint8_t mask[AUTHENTICATOR_SIZE];
        md5({{handle->secret.data(), handle->secret.size()}, {previous, AUTHENTICATOR_SIZE}}, mask);
        for (std::size_t i = 0; i < AUTHENTICATOR_SIZE; ++i) hidden[block + i] ^= mask[i];
        // The chain uses the block already hidden, not the plain text.
        previous = hidden + block;
    }
    return radius_put_attr(handle, RADIUS_USER_PASSWORD, hidden, padded);
}

// The vendor id field's first byte is always 0, and the next three take the low 24 bits of
// vendorId. The value follows the id.
int radius_put_vendor_raw(RadiusClient* handle, uint32_t vendorId, const void* value, std::size_t length) {
    if (!value || length == 0 || length + 4 > RADIUS_MAX_VALUE) return -1;
    uint8_t data[RADIUS_MAX_VALUE];
    data[0] = 0;
    data[1] = static_cast<uint8_t>(vendorId >> 16);
    data[2] = static_cast<uint8_t>(vendorId >> 8);
    data[3] = static_cast<uint8_t>(vendorId);
    std::memcpy(data + 4, value, length);
    return radius_put_attr(handle, RADIUS_VENDOR_SPECIFIC, data, length + 4);
}

int radius_put_vendor_attr(RadiusClient* handle, uint32_t vendorId, int vendorType, const void* value,
                           std::size_t length) {
    return putVendorValue(handle, vendorId, vendorType, value, length);
}

int radius_put_vendor_int(RadiusClient* handle, uint32_t vendorId, int vendorType, uint32_t value) {
    const uint32_t network = htonl(value);
    return putVendorValue(handle, vendorId, vendorType, &network, sizeof network);
}

int radius_put_vendor_addr(RadiusClient* handle, uint32_t vendorId, int vendorType, in_addr_t address) {
    return putVendorValue(handle, vendorId, vendorType, &address, sizeof address);
}

int radius_put_vendor_string(RadiusClient* handle, uint32_t vendorId, int vendorType, const char* text) {
    if (!text) return -1;
    return putVendorValue(handle, vendorId, vendorType, text, std::strlen(text));
}

// Empty data adds one attribute of length 2. Otherwise the data is split into
// RADIUS_MAX_VALUE-sized pieces, one attribute each.
int radius_put_eap_message(RadiusClient* handle, const void* data, std::size_t length) {
    if (!hasHeader(handle)) return -1;
    if (!data || length == 0) {
        if (handle->requestLength + 2 > RADIUS_PACKET_SIZE) return -1;
        uint8_t* attr = handle->request + handle->requestLength;
        attr[0] = RADIUS_EAP_MESSAGE;
        attr[1] = 2;
        handle->requestLength += 2;
        writeLength(handle->request, handle->requestLength);
        return 0;
    }
    // Room for every piece and its two header bytes is checked up front, so either all pieces are
    // added or none. Data 2.5 times RADIUS_MAX_VALUE needs three attributes.
    const std::size_t pieces = (length + RADIUS_MAX_VALUE - 1) / RADIUS_MAX_VALUE;
    if (handle->requestLength + length + 2 * pieces > RADIUS_PACKET_SIZE) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t offset = 0; offset < length; offset += RADIUS_MAX_VALUE)
        radius_put_attr(handle, RADIUS_EAP_MESSAGE, bytes + offset, std::min(RADIUS_MAX_VALUE, length - offset));
    return 0;
}

// The request code picks the server list. An access request gains one Message-Authenticator on
// every call, so a fresh access request should be built before each send; an accounting request's
// authenticator is recomputed each time.
int radius_send_request(RadiusClient* handle, int* code) {
    if (!hasHeader(handle)) return -1;
    const int requestCode = handle->request[0];
    ServerEntry** list;
    if (requestCode == RADIUS_ACCOUNTING_REQUEST)
        list = &handle->accountingServers;
    else if (requestCode == RADIUS_ACCESS_REQUEST)
        list = &handle->authenticationServers;
    else
        return -1;
    if (!*list) return -1;

    handle->answerLength = 0;  // the buffer is reused for every datagram read
    // Each send, including a resend, uses a new identifier.
    handle->request[1] = handle->identifier++;
    writeLength(handle->request, handle->requestLength);
    if (requestCode == RADIUS_ACCOUNTING_REQUEST) {
        // The hash covers the authenticator field itself, so that field is zeroed first and then
        // overwritten with the result.
        std::memset(handle->request + AUTHENTICATOR_OFFSET, 0, AUTHENTICATOR_SIZE);
        uint8_t authenticator[AUTHENTICATOR_SIZE];
        md5({{handle->request, handle->requestLength}, {handle->secret.data(), handle->secret.size()}},
            authenticator);
        std::memcpy(handle->request + AUTHENTICATOR_OFFSET, authenticator, AUTHENTICATOR_SIZE);
    } else {
        if (handle->requestLength + MESSAGE_AUTHENTICATOR_SIZE > RADIUS_PACKET_SIZE) return -1;
        uint8_t* attr = handle->request + handle->requestLength;
        attr[0] = RADIUS_MESSAGE_AUTHENTICATOR;
        attr[1] = MESSAGE_AUTHENTICATOR_SIZE;
        // The HMAC is computed with the field zeroed and then written into it; answerIsValid
        // reverses this on the answer.
        std::memset(attr + 2, 0, AUTHENTICATOR_SIZE);
        handle->requestLength += MESSAGE_AUTHENTICATOR_SIZE;
        writeLength(handle->request, handle->requestLength);
        uint8_t digest[AUTHENTICATOR_SIZE];
        hmacMd5(handle->secret, handle->request, handle->requestLength, digest);
        std::memcpy(attr + 2, digest, AUTHENTICATOR_SIZE);
    }

    const bool accounting = requestCode == RADIUS_ACCOUNTING_REQUEST;
    ServerEntry* server = *list;
    // Goes once round the list from its current entry. Each server's host and port are resolved,
    // and every address gets `tries` tries. Two servers with one address each and 3 tries make up
    // to 6 tries, each up to the server's timeout. The failure callback fires after each server
    // that fails and once more at the end.
    do {
        handle->lastServer = server;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* addresses = nullptr;
        if (getaddrinfo(server->host.c_str(), server->port.c_str(), &hints, &addresses) == 0) {
            for (const addrinfo* address = addresses; address; address = address->ai_next) {
                for (int attempt = 0; attempt < server->tries; ++attempt) {
                    const TryResult result = tryOnce(handle, server, address);
                    // The answering server becomes the list head, and *code gets the answer's code
                    // byte.
                    if (result == TryResult::ANSWERED) {
                        freeaddrinfo(addresses);
                        *list = server;
                        if (code) *code = handle->answer[0];
                        return 0;
                    }
                    // Cancellation returns at once, without calling the failure callbacks.
                    if (result == TryResult::CANCELED) {
                        freeaddrinfo(addresses);
                        return -1;
                    }
                }
            }
            freeaddrinfo(addresses);
        }
        if (handle->callback)
            handle->callback(accounting ? RADIUS_EVENT_ACCOUNTING_SERVER_FAILED
                                        : RADIUS_EVENT_AUTHENTICATION_SERVER_FAILED,
                             handle, requestCode);
        server = server->next;
    } while (server != *list);

    if (handle->callback)
        handle->callback(accounting ? RADIUS_EVENT_ACCOUNTING_FAILED : RADIUS_EVENT_AUTHENTICATION_FAILED, handle,
                         requestCode);
    return -1;
}

// A null `previous` gives the first attribute. Returned pointers are valid only until the next
// send.
const uint8_t* radius_next_attr(RadiusClient* handle, const uint8_t* previous, int* type) {
    if (!handle || handle->answerLength < RADIUS_HEADER_SIZE) return nullptr;
    const uint8_t* end = handle->answer + handle->answerLength;
    const uint8_t* attr = previous ? previous + previous[1] : handle->answer + RADIUS_HEADER_SIZE;
    // A malformed length ends the walk rather than reading past the answer.
    if (previous && previous[1] < 2) return nullptr;
    // Both the header and the whole value must lie inside the answer's recorded length.
    if (attr + 2 > end || attr[1] < 2 || attr + attr[1] > end) return nullptr;
    if (type) *type = attr[0];
    return attr;
}

// The search starts after `previous`, so passing the last match continues from it.
const uint8_t* radius_find_attr(RadiusClient* handle, const uint8_t* previous, int type) {
    int found = 0;
    for (const uint8_t* attr = radius_next_attr(handle, previous, &found); attr;
         attr = radius_next_attr(handle, attr, &found))
        if (found == type) return attr;
    return nullptr;
}

const uint8_t* radius_find_vendor_attr(RadiusClient* handle, const uint8_t* previous, uint32_t vendorId) {
    for (const uint8_t* attr = radius_find_attr(handle, previous, RADIUS_VENDOR_SPECIFIC); attr;
         attr = radius_find_attr(handle, attr, RADIUS_VENDOR_SPECIFIC)) {
        uint32_t id = 0;
        if (radius_vendor_id(attr, &id) == 0 && id == vendorId) return attr;
    }
    return nullptr;
}

int radius_attr_value(const uint8_t* attr, const uint8_t** value, std::size_t* length) {
    if (!attr || !value || !length || attr[1] < 2) return -1;
    *value = attr + 2;
    *length = attr[1] - 2u;
    return 0;
}

// Requires a length of exactly 6, meaning a 4-byte value, read in network order.
int radius_attr_int(const uint8_t* attr, uint32_t* value) {
    if (!attr || !value || attr[1] != 6) return -1;
    uint32_t network;
    std::memcpy(&network, attr + 2, 4);
    *value = ntohl(network);
    return 0;
}

int radius_attr_addr(const uint8_t* attr, in_addr_t* address) {
    if (!attr || !address || attr[1] != 6) return -1;
    std::memcpy(address, attr + 2, 4);
    return 0;
}

// Reads bytes 2 to 5 in network order, the layout radius_put_vendor_raw writes.
int radius_vendor_id(const uint8_t* attr, uint32_t* vendorId) {
    if (!attr || !vendorId || attr[1] < 6) return -1;
    uint32_t network;
    std::memcpy(&network, attr + 2, 4);
    *vendorId = ntohl(network);
    return 0;
}

int radius_vendor_raw_value(const uint8_t* attr, const uint8_t** value, std::size_t* length) {
    if (!attr || !value || !length || attr[1] < 6) return -1;
    *value = attr + 6;
    *length = attr[1] - 6u;
    return 0;
}

int radius_vendor_type(const uint8_t* attr, int* vendorType) {
    if (!attr || !vendorType || attr[1] < 8) return -1;
    *vendorType = attr[6];
    return 0;
}

// The sub-attribute length attr[7] must be at least 2 and fit inside the vendor value. With
// attr[1] of 12 and attr[7] of 6, there are 4 value bytes at attr+8.
int radius_vendor_value(const uint8_t* attr, const uint8_t** value, std::size_t* length) {
    if (!attr || !value || !length || attr[1] < 8 || attr[7] < 2 || attr[7] > attr[1] - 6) return -1;
    *value = attr + 8;
    *length = attr[7] - 2u;
    return 0;
}

int radius_vendor_int(const uint8_t* attr, uint32_t* value) {
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!value || radius_vendor_value(attr, &data, &length) != 0 || length != 4) return -1;
    uint32_t network;
    std::memcpy(&network, data, 4);
    *value = ntohl(network);
    return 0;
}

int radius_vendor_addr(const uint8_t* attr, in_addr_t* address) {
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!address || radius_vendor_value(attr, &data, &length) != 0 || length != 4) return -1;
    std::memcpy(address, data, 4);
    return 0;
}

// Joins all EAP-Message values in order. *length is the capacity on entry and the number of bytes
// used on return. If the buffer is too small, -1 is returned with the buffer partly written and
// *length unchanged.
int radius_get_eap_message(RadiusClient* handle, void* buffer, std::size_t* length) {
    if (!handle || !buffer || !length) return -1;
    std::size_t used = 0;
    for (const uint8_t* attr = radius_find_attr(handle, nullptr, RADIUS_EAP_MESSAGE); attr;
         attr = radius_find_attr(handle, attr, RADIUS_EAP_MESSAGE)) {
        const std::size_t piece = attr[1] - 2u;
        if (used + piece > *length) return -1;
        std::memcpy(static_cast<uint8_t*>(buffer) + used, attr + 2, piece);
        used += piece;
    }
    *length = used;
    return 0;
}

// The host of the server tried last, even when it failed. The pointer lives as long as the handle.
const char* radius_server_host(RadiusClient* handle) {
    if (!handle || !handle->lastServer) return nullptr;
    return handle->lastServer->host.c_str();
}
