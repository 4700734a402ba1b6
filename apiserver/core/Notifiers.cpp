/*
 * Builds one process-wide Notifiers object the first time instance() is called, reading the
 * platform file once while building it. A TVK platform gets the Tvk change and command notifiers,
 * and every other value gets the base classes with empty bodies. readPlatform maps the trimmed
 * file text to the enum, and platformName maps the enum back to text. The constructor creates both
 * notifiers with new and never deletes them.
 */
#include "core/Notifiers.h"

#include <fstream>
#include <sstream>

#include <nrv/Paths.h>
#include <nrv/Text.h>

#include "session/TvkNotifiers.h"
#include "nrv/FirstUse.h"

namespace NRV {
namespace GWX {

const char* const Notifiers::PLATFORM_FILE = "/etc/platform";

namespace {

const std::string NAME_UNKNOWN = "UNKNOWN";
const std::string NAME_QLP = "QLP";
const std::string NAME_GWX = "GWX";
const std::string NAME_TVK = "TVK";

}  // namespace

Notifiers& Notifiers::instance() {
    // The platform file is read inside the lambda, so it is read only when the object is built.
    return makeOnFirstUse<Notifiers>([] { return new Notifiers(readPlatform()); });
}

Notifiers::Notifiers(uint8_t platform) : m_platform(platform) {
    if (platform == TVK) {
        m_changeNotifier = new TvkChangeNotifier();
        m_commandNotifier = new TvkCommandNotifier();
    } else {
        m_changeNotifier = new ChangeNotifier();
        m_commandNotifier = new CommandNotifier();
    }
}

const std::string& Notifiers::platformName(uint8_t kind) {
    switch (kind) {
    case GWX: return NAME_GWX;
    case QLP: return NAME_QLP;
    case TVK: return NAME_TVK;
    default: return NAME_UNKNOWN;
    }
}

uint8_t Notifiers::readPlatform() {
    std::ifstream file(Paths::map(PLATFORM_FILE));
    std::ostringstream content;
    // A missing or unreadable file leaves the content empty, and empty text maps to UNKNOWN.
    if (file) content << file.rdbuf();
    const std::string word = Text::trim(content.str());
    if (word == NAME_GWX) return GWX;
    if (word == NAME_QLP) return QLP;
    if (word == NAME_TVK) return TVK;
    return UNKNOWN;
}

}  // namespace GWX
}  // namespace NRV
