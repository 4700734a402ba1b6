/*
 * Sends console answers either back to the UDP sender of the command being served or to standard
 * output. The peer and its flag live under their own mutex, so threads writing without the console
 * lock still read a matching pair. Transports call setReplyPeer or clearReplyPeer around each
 * line. write and writeShort read the destination once per call, so one text never splits between
 * destinations. The free functions wrap the single process-wide instance, and the JSON helpers
 * build the status envelopes and styled text written through it.
 */
#include "ConsoleOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "Process/ConsoleService.h"

void ConsoleOutput::setReplyPeer(const sockaddr_in& peer) {
    std::lock_guard<std::mutex> guard(m_destinationLock);
    m_replyPeer = peer;
    m_replyOverUdp = true;
}

void ConsoleOutput::clearReplyPeer() {
    std::lock_guard<std::mutex> guard(m_destinationLock);
    m_replyOverUdp = false;
    // The address is zeroed as well as the flag, so a later replyDestination never hands out the
    // previous client's address.
    m_replyPeer = sockaddr_in{};
}

bool ConsoleOutput::repliesOverUdp() const {
    std::lock_guard<std::mutex> guard(m_destinationLock);
    return m_replyOverUdp;
}

bool ConsoleOutput::replyDestination(sockaddr_in& peer) const {
    std::lock_guard<std::mutex> guard(m_destinationLock);
    // Peer and flag are copied under one lock, so a concurrent setReplyPeer cannot pair one
    // client's address with another's flag.
    peer = m_replyPeer;
    return m_replyOverUdp;
}

void ConsoleOutput::write(const std::string& whole) {
    // Example: a 70,000-byte text is cut to 65,535 bytes, then sent as 63 datagrams of 1024 bytes
    // and a last one of 1023.
    const std::string text = whole.size() > WRITE_LIMIT ? whole.substr(0, WRITE_LIMIT) : whole;
    sockaddr_in peer{};
    if (!replyDestination(peer)) {
        // strlen rather than size: on standard output the text ends at its first NUL, while over
        // UDP embedded NULs are sent.
        toStandardOutput(text.c_str(), std::strlen(text.c_str()));
        return;
    }
    // A failed datagram is the socket's to record; the rest still goes out.
    if (text.empty()) {
        m_commandSocket.sendTo(peer, "", 0);
        return;
    }
    for (std::size_t offset = 0; offset < text.size(); offset += DATAGRAM_SIZE) {
        const std::size_t count = std::min(DATAGRAM_SIZE, text.size() - offset);
        m_commandSocket.sendTo(peer, text.data() + offset, count);
    }
}

void ConsoleOutput::writeShort(const std::string& text) {
    sockaddr_in peer{};
    // Unlike write, nothing is cut to WRITE_LIMIT or split into 1024-byte pieces; the whole text
    // is one datagram.
    if (replyDestination(peer)) m_commandSocket.sendTo(peer, text.data(), text.size());
    else toStandardOutput(text.data(), text.size());
}

void ConsoleOutput::setStandardOutput(StandardOutput output) { m_standardOutput = std::move(output); }

void ConsoleOutput::toStandardOutput(const char* text, std::size_t length) {
    // When a hook is set, nothing reaches stdout and no flush happens.
    if (m_standardOutput) {
        m_standardOutput(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    // Operators and the tools that run the console read its answers as they
    // come, through a pipe.
    std::fflush(stdout);
}

ConsoleOutput& consoleOutput() {
    // Built on first use; C++ makes this initialisation itself thread-safe.
    static ConsoleOutput output;
    return output;
}

void ConsoleWrite(const std::ostringstream& text) { consoleOutput().write(text.str()); }

void ConsoleWriteText(const char* text, std::size_t length) {
    // A non-empty text passed with length 0 is measured up to its NUL, so an embedded NUL cannot
    // be reached this way.
    if (length == 0) length = std::strlen(text);
    consoleOutput().write(std::string(text, length));
}

void ConsoleWriteShort(const std::string& text) { consoleOutput().writeShort(text); }

std::string styledJson(const Json::Value& value) {
    // One writer per thread: long lists write thousands of records, and
    // making a writer from its settings costs as much as a small record.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "   ";
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    thread_local std::ostringstream text;
    // The per-thread stream is emptied before each use and its contents returned as a copy, so
    // earlier results stay valid.
    text.str(std::string());
    writer->write(value, &text);
    text << '\n';
    return text.str();
}

Json::Value successEnvelope() {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "success";
    return envelope;
}

Json::Value successEnvelope(const Json::Value& data) {
    Json::Value envelope = successEnvelope();
    envelope["data"] = data;
    return envelope;
}

Json::Value failEnvelope(const std::string& message) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["message"] = message;
    return envelope;
}

// Envelopes use jsonToString's form, not styledJson.
void writeEnvelope(const Json::Value& envelope) { ConsoleWriteText(jsonToString(envelope)); }
