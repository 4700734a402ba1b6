#pragma once
// The alert history: one compact JSON line per notification of an enabled
// alert, in "/var/config/tocsind/history.json", kept to its newest lines.
#include <cstdint>
#include <mutex>
#include <string>

#include <json/json.h>

class AlertHistory {
public:
    static const char* const FILE_PATH;  // board path
    // The file is cut back every this many lines written.
    static constexpr int32_t TRIM_EVERY = 20;

    static AlertHistory& instance();

    // Takes the limit from AlertConfig.
    void setLimit();
    // Adds one entry; cuts the file back to the limit first at the first
    // append after start and at every 20th after it.
    void append(const Json::Value& entry);

    int32_t linesWritten() const;
    int32_t limit() const;
    // Back to a fresh start: no lines written, limit 100 (tests).
    void resetForTest();

private:
    AlertHistory() = default;
    void trim();
    bool writeLine(const std::string& text, bool append);

    mutable std::mutex mutex_;
    int32_t linesWritten_ = 0;
    int32_t limit_ = 100;
};
