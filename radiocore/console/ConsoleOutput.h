#pragma once
// Where console answers go. One process-wide object: while a command that
// came over the UDP command port is served, answers go back to its sender in
// datagrams of at most 1024 bytes; otherwise they go to standard output.
//
// The transports hold the console lock for the whole handling of one line
// and set the reply destination under it. The writers take no lock of their
// own: threads that report their exceptions through the console write
// without the console lock.
#include <json/json.h>
#include <netinet/in.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include "Database/JsonText.h"  // jsonToString: the JSON text of every envelope
#include "Util/UdpSocket.h"

class ConsoleOutput {
public:
    static constexpr std::size_t DATAGRAM_SIZE = 1024;
    // One write carries at most this many bytes.
    static constexpr std::size_t WRITE_LIMIT = 65535;

    // Held by a transport while one command line is interpreted.
    std::mutex& lock() { return m_lock; }
    UdpSocket& commandSocket() { return m_commandSocket; }

    // Under the console lock: answers go to `peer` over the command socket
    // until clearReplyPeer.
    void setReplyPeer(const sockaddr_in& peer);
    void clearReplyPeer();
    bool repliesOverUdp() const;

    // Writes the text: over UDP in datagrams of at most 1024 bytes (an empty
    // text is one empty datagram), else to standard output up to its first
    // NUL. Adds nothing.
    void write(const std::string& text);
    // A short fixed answer ("OK\r\n"): one datagram over UDP, else standard
    // output.
    void writeShort(const std::string& text);

    // Standard output by default; tests catch it here.
    using StandardOutput = std::function<void(const char* text, std::size_t length)>;
    void setStandardOutput(StandardOutput output);

private:
    void toStandardOutput(const char* text, std::size_t length);

    // Where the next write goes, or false for standard output.
    bool replyDestination(sockaddr_in& peer) const;

    std::mutex m_lock;
    // Guards the destination: threads that report through the console read
    // it without the console lock.
    mutable std::mutex m_destinationLock;
    sockaddr_in m_replyPeer{};
    UdpSocket m_commandSocket;
    bool m_replyOverUdp = false;
    StandardOutput m_standardOutput;
};

// The console of the process.
ConsoleOutput& consoleOutput();

// The whole current content of the stream.
void ConsoleWrite(const std::ostringstream& text);
// `length` bytes of the text; 0 means up to its NUL.
void ConsoleWriteText(const char* text, std::size_t length = 0);
inline void ConsoleWriteText(const std::string& text) { consoleOutput().write(text); }
// A short fixed answer such as "OK\r\n".
void ConsoleWriteShort(const std::string& text);

// The older styled form that "stats", "config" and list records use: three
// blanks of indentation per level, members by name, a line feed at the end.
std::string styledJson(const Json::Value& value);

// The reply envelope: {"status": "success"} with "data" when given.
Json::Value successEnvelope();
Json::Value successEnvelope(const Json::Value& data);
// {"status": "fail", "message": message}.
Json::Value failEnvelope(const std::string& message);
// Writes an envelope's JSON text.
void writeEnvelope(const Json::Value& envelope);
