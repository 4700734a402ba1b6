#pragma once
// Loopback addresses of a pair in one process, and a database that is a
// text in a file.
#include <arpa/inet.h>

#include <mutex>
#include <string>

#include "Redundancy/RedundancyDatabase.h"
#include "Redundancy/RedundancySettings.h"
#include "TestRoot.h"

namespace RedundancyTest {

// The primary and the secondary live on their own loopback addresses, so
// the peer checks tell them from each other and from strangers.
constexpr const char* PRIMARY = "127.0.0.2";
constexpr const char* SECONDARY = "127.0.0.3";
constexpr const char* STRANGER = "127.0.0.4";
// How long a test waits to conclude that nothing comes.
const uint64_t ANSWER_MS = 200;
// The answer time of an end whose peer must answer: a loaded host may hold
// the peer's thread or its file writes for a while, and a working pair
// answers long before this, so it only bounds a failing run.
const uint64_t PATIENT_ANSWER_MS = 30000;

inline in_addr_t address(const char* text) {
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return parsed.s_addr;
}

// The primary binds a port of the system's choice (0); the secondary is
// given the primary's port once it is known. An end that is meant to hear
// silence keeps the short answer time.
inline RedundancySettings pairSettings(uint16_t port = 0, uint64_t answerTimeoutMs = ANSWER_MS) {
    RedundancySettings settings;
    settings.primaryAddress = address(PRIMARY);
    settings.primaryAddressSet = true;
    settings.secondaryAddress = address(SECONDARY);
    settings.secondaryAddressSet = true;
    settings.port = port;
    settings.answerTimeoutMs = answerTimeoutMs;
    return settings;
}

// A database whose content is one text; copies are files holding it.
class TextDatabase : public RedundancyDatabase {
public:
    explicit TextDatabase(const std::string& content) : m_content(content) {}
    std::string scratchDirectory() override { return "/var/run/lora"; }
    bool snapshot(const std::string& path) override {
        NRV::Testing::writeBoardFile(path, content(), 0600);
        return true;
    }
    bool install(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_content = NRV::Testing::readBoardFile(path);
        ++m_installs;
        return true;
    }
    std::string content() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_content;
    }
    int installs() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_installs;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_content;
    int m_installs = 0;
};

}  // namespace RedundancyTest
