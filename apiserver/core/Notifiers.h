#pragma once
// The process-wide pair of audit hooks, chosen once from the platform word
// in "/etc/platform": the partner platform ("TVK") gets the notifiers that
// post security events, every other platform the do-nothing pair. A later
// change of the file takes effect when the server starts again.
#include <cstdint>
#include <string>

#include "core/ChangeNotifier.h"
#include "core/CommandNotifier.h"

namespace NRV {
namespace GWX {

class Notifiers {
public:
    enum Platform : uint8_t { UNKNOWN = 0, QLP = 1, GWX = 2, TVK = 3 };

    // The platform file, a board path.
    static const char* const PLATFORM_FILE;

    // Created on first use, never destroyed.
    static Notifiers& instance();
    Notifiers(const Notifiers&) = delete;
    Notifiers& operator=(const Notifiers&) = delete;

    ChangeNotifier& getChangeNotifier() const { return *m_changeNotifier; }
    CommandNotifier& getCommandNotifier() const { return *m_commandNotifier; }
    const uint8_t& getPlatform() const { return m_platform; }

    // "GWX", "QLP", "TVK", or "UNKNOWN" for any other value.
    static const std::string& platformName(uint8_t kind);
    // The whole content of the platform file, trimmed, compared exactly;
    // UNKNOWN when the file is missing or holds anything else.
    static uint8_t readPlatform();

private:
    explicit Notifiers(uint8_t platform);

    ChangeNotifier* m_changeNotifier;
    CommandNotifier* m_commandNotifier;
    uint8_t m_platform;
};

}  // namespace GWX
}  // namespace NRV
