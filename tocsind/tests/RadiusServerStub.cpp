/*
 * Runs a loopback UDP responder on its own thread. The constructor binds a listening socket and a
 * second sending socket, opens a stop pipe, and starts serve(). serve() records each datagram
 * under the lock, wakes waitForReceived, and, depending on the current Answer, sends the reply
 * built by response() and md5() after any decoys. setAnswer and setAnswerAttributes change what
 * later requests get, and the destructor writes to the pipe so serve() returns before the
 * descriptors close.
 */
#include "RadiusServerStub.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace {

int boundUdpSocket(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() also lands on this throw, because fd < 0 short-circuits before bind is
    // reached.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("stub socket");
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (port) *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

std::vector<std::pair<int, Packet>> attributesOf(const Packet& packet) {
    std::vector<std::pair<int, Packet>> found;
    // Attributes start after the 20-byte header, and each one is type, total length, value.
    // Example: bytes 1,5,'a','b','c' at offset 20 give (1, "abc"), and the next attribute is read
    // at 25.
    for (std::size_t at = 20; at + 2 <= packet.size(); at += packet[at + 1])
        found.emplace_back(packet[at], Packet(packet.begin() + at + 2, packet.begin() + at + packet[at + 1]));
    return found;
}

RadiusServerStub::RadiusServerStub(std::string secret, Answer answer) : m_secret(std::move(secret)), m_answer(answer) {
    m_socket = boundUdpSocket(&m_port);
    // This socket's port differs from m_port, so datagrams sent from it come from a port the
    // client did not address.
    m_otherSocket = boundUdpSocket(nullptr);
    if (pipe(m_stopPipe) != 0) throw std::runtime_error("stub pipe");
    // The thread starts last so serve() finds both sockets and the pipe already set.
    m_thread = std::thread([this] { serve(); });
}

RadiusServerStub::~RadiusServerStub() {
    const char stop = 1;
    // One byte makes the pipe readable, which serve()'s poll reports; the empty body only consumes
    // the write result.
    if (write(m_stopPipe[1], &stop, 1) != 1) {
    }
    // Joining before the closes keeps the thread from polling a closed descriptor.
    m_thread.join();
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
    close(m_socket);
    close(m_otherSocket);
}

void RadiusServerStub::setAnswer(Answer answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = answer;
}

void RadiusServerStub::setAnswerAttributes(const Packet& attributes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answerAttributes = attributes;
}

std::vector<Packet> RadiusServerStub::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

bool RadiusServerStub::waitForReceived(std::size_t count) const {
    std::unique_lock<std::mutex> guard(m_lock);
    // Returns false if 30 seconds pass before `count` datagrams are recorded; serve() notifies
    // after each push.
    return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_received.size() >= count; });
}

Packet RadiusServerStub::md5(const std::vector<Packet>& pieces) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (const Packet& piece : pieces) EVP_DigestUpdate(context, piece.data(), piece.size());
    // An MD5 digest is 16 bytes, so the buffer is sized up front and `size` is not checked.
    Packet digest(16);
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest.data(), &size);
    EVP_MD_CTX_free(context);
    return digest;
}

Packet RadiusServerStub::response(const Packet& request, int code, const std::string& secret,
                                  const Packet& attributes) {
    // The length covers the whole packet and is stored big-endian in bytes 2 and 3. For example,
    // 30 attribute bytes give 50, which is stored as 0x00, 0x32.
    const std::size_t length = 20 + attributes.size();
    Packet answer{static_cast<uint8_t>(code), request.at(1), static_cast<uint8_t>(length >> 8),
                  static_cast<uint8_t>(length & 0xff)};
    const Packet requestAuthenticator(request.begin() + 4, request.begin() + 20);
    // At this point `answer` holds only code, identifier and length. The authenticator is MD5 over
    // those four bytes, the request's bytes 4 to 19, the attributes and the secret.
    const Packet authenticator =
        md5({answer, requestAuthenticator, attributes, Packet(secret.begin(), secret.end())});
    answer.insert(answer.end(), authenticator.begin(), authenticator.end());
    answer.insert(answer.end(), attributes.begin(), attributes.end());
    return answer;
}

void RadiusServerStub::serve() {
    for (;;) {
        // Waits without a timeout on the listening socket and the stop pipe, and a failed poll is
        // simply retried.
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) continue;
        // A stop request wins over a datagram pending at the same time.
        if (waits[1].revents) return;
        uint8_t buffer[4096];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) continue;
        const Packet request(buffer, buffer + got);
        Answer answer;
        Packet attributes;
        {
            // Recording the request and reading the answer settings happen under one lock, so a
            // concurrent setAnswer applies to a whole request; the notify follows after the lock
            // is released.
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.push_back(request);
            answer = m_answer;
            attributes = m_answerAttributes;
        }
        m_changed.notify_all();
        if (answer == Answer::NONE) continue;

        // Code 4 (Accounting-Request) is answered with 5 (Accounting-Response), and any other code
        // with 2 (Access-Accept).
        const int code = request[0] == 4 ? 5 : 2;
        const Packet valid = response(request, code, m_secret, attributes);
        auto sendFrom = [&](int fd, const Packet& packet) {
            sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        };
        // The two noise modes first send four wrong replies. These are the valid packet from the
        // other socket, one signed with the secret plus "x", one for the next identifier (255
        // wraps to 0), and the valid packet cut to 19 bytes, shorter than a header.
        if (answer != Answer::VALID) {
            sendFrom(m_otherSocket, valid);
            sendFrom(m_socket, response(request, code, m_secret + "x"));
            Packet otherIdentifier = request;
            otherIdentifier[1] = static_cast<uint8_t>(request[1] + 1);
            sendFrom(m_socket, response(otherIdentifier, code, m_secret));
            sendFrom(m_socket, Packet(valid.begin(), valid.begin() + 19));
        }
        // VALID and NOISE_THEN_VALID end with the correct response from the listening port.
        if (answer != Answer::NOISE) sendFrom(m_socket, valid);
    }
}
