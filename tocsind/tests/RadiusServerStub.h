#pragma once
// A RADIUS server stand-in on a UDP port of 127.0.0.1: it records every
// datagram it receives and, when told to, answers each request with a
// response whose authenticator is made from the secret it was given.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Packet = std::vector<uint8_t>;

// The (type, value) attributes of a request or response.
std::vector<std::pair<int, Packet>> attributesOf(const Packet& packet);

class RadiusServerStub {
public:
    enum class Answer {
        NONE,            // receive only
        VALID,           // a correct response
        NOISE,           // from the wrong port, with the wrong secret or identifier, too short
        NOISE_THEN_VALID // the same, then a correct one
    };

    explicit RadiusServerStub(std::string secret, Answer answer = Answer::VALID);
    ~RadiusServerStub();
    RadiusServerStub(const RadiusServerStub&) = delete;
    RadiusServerStub& operator=(const RadiusServerStub&) = delete;

    std::string port() const { return std::to_string(m_port); }
    void setAnswer(Answer answer);
    // Attributes carried by every valid answer from now on.
    void setAnswerAttributes(const Packet& attributes);
    std::vector<Packet> received() const;
    // Waits (with a generous deadline) until `count` datagrams have arrived.
    bool waitForReceived(std::size_t count) const;

    // The response to `request` with `code`, signed with `secret`.
    static Packet response(const Packet& request, int code, const std::string& secret, const Packet& attributes = {});
    // MD5 over the pieces in order.
    static Packet md5(const std::vector<Packet>& pieces);

private:
    void serve();

    std::string m_secret;
    int m_socket = -1;
    int m_otherSocket = -1;  // answers "from the wrong port" go out here
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Answer m_answer;
    Packet m_answerAttributes;
    std::vector<Packet> m_received;
    std::thread m_thread;
};
