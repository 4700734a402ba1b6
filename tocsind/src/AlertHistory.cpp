#include "AlertHistory.h"

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>

#include "AlertConfig.h"
#include "ApiClient.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

const char* const AlertHistory::FILE_PATH = "/var/config/tocsind/history.json";

AlertHistory& AlertHistory::instance() {
    static AlertHistory history;
    return history;
}

void AlertHistory::setLimit() {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = AlertConfig::instance().historyLimit;
}

int32_t AlertHistory::linesWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return linesWritten_;
}

int32_t AlertHistory::limit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

void AlertHistory::resetForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    linesWritten_ = 0;
    limit_ = 100;
}

void AlertHistory::append(const Json::Value& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (linesWritten_ % TRIM_EVERY == 0)
        trim();
    std::string text;
    jsonToString(entry, &text);
    if (writeLine(text, true))
        ++linesWritten_;
}

// Keeps the newest `limit_` lines when the file holds more. The cut copy is
// written beside the file and renamed over it, so a failure leaves the file
// as it was (it then grows until a later cut works).
void AlertHistory::trim() {
    const std::string path = NRV::Paths::map(FILE_PATH);
    std::ifstream file(path);
    if (!file)
        return;
    const std::size_t keep = limit_ > 0 ? static_cast<std::size_t>(limit_) : 0;
    std::deque<std::string> newest;
    bool overLimit = false;
    std::string line;
    while (std::getline(file, line)) {
        newest.push_back(line);
        if (newest.size() > keep) {
            newest.pop_front();
            overLimit = true;
        }
    }
    if (!overLimit)
        return;
    std::string cut;
    for (const std::string& kept : newest)
        cut += kept + '\n';
    if (!NRV::System::writeFileAtomic(path, cut))
        NRV_LOG_DEBUG("Failed to cut file %s", FILE_PATH);
}

bool AlertHistory::writeLine(const std::string& text, bool append) {
    // Made as a log file is: the alerts name users, addresses and devices.
    std::FILE* file = NRV::Logger::openFile(NRV::Paths::map(FILE_PATH));
    if (file == nullptr) {
        NRV_LOG_DEBUG("Failed to open file %s", FILE_PATH);
        return false;
    }
    bool written = append || ::ftruncate(::fileno(file), 0) == 0;
    written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
