#pragma once
// Captures the log lines written while it lives (at debug level and above)
// into a file inside the private root; the console logger comes back after.
#include <string>

#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "TestRoot.h"

namespace NRV {
namespace Testing {

class LogCapture {
public:
    explicit LogCapture(const std::string& boardPath = "/tmp/test-log-capture.log")
        : m_boardPath(boardPath), m_level(Logger::getPrintLevel()) {
        writeBoardFile(m_boardPath, "");
        Logger::setup(Logger::FILE, Paths::map(m_boardPath));
        Logger::setPrintLevel(Logger::DEBUG_LEVEL);
    }
    ~LogCapture() {
        Logger::setup(Logger::CONSOLE);
        Logger::setPrintLevel(m_level);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return readBoardFile(m_boardPath); }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::string m_boardPath;
    int m_level;
};

}  // namespace Testing
}  // namespace NRV
