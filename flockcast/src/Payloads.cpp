/*
 * Turns the settings' message and the payload file's lines into the run's list of Base64 messages.
 * Hexadecimal text is packed two characters to a byte and encoded. Every message, whatever its
 * source, must pass isPayloadAcceptable, which decodes it into a buffer one byte larger than the
 * network limit. A payload file is first resolved against the working directory, with links
 * followed, and is refused when it resolves outside it; each of its lines is then one message.
 */
#include "Payloads.h"

#include <cstdlib>

#include "LoraApp/Base64.h"

namespace Flockcast {

std::string hexToBase64(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Example: "0A1" gives the pieces "0A" and "1", so the bytes 0x0A and 0x01. A piece with no
    // hex digit at its start reads as 0.
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const std::string piece = hex.substr(at, 2);
        bytes.push_back(static_cast<uint8_t>(std::strtoul(piece.c_str(), nullptr, 16) & 0xFF));
    }
    char text[MAX_MESSAGE_TEXT];
    // The returned length, not a terminator, bounds the string built from the fixed buffer.
    const std::size_t length = NRV::LoRa::Base64::encode(text, bytes.data(), bytes.size(), sizeof text);
    return std::string(text, length);
}

bool isPayloadAcceptable(const std::string& base64, uint32_t maxPayload) {
    if (base64.size() > MAX_MESSAGE_TEXT) return false;
    // Room for one byte more than the limit tells "too long" from "fits".
    std::vector<uint8_t> bytes(static_cast<std::size_t>(maxPayload) + 1);
    const std::size_t length = NRV::LoRa::Base64::decode(bytes.data(), base64.c_str(), bytes.size());
    // With maxPayload 11, a text that decodes to 12 bytes fills the spare byte and is refused. A
    // text that decodes to 0 bytes is refused as well.
    return length >= 1 && length <= maxPayload;
}

}  // namespace Flockcast

#include <climits>
#include <fstream>

#include "LoraApp/ToolSettings.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

namespace Flockcast {

namespace {

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    // Empty when the path cannot be resolved, for example when it does not exist. The callers take
    // empty as a refusal.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string resolvePayloadFile(const std::string& path, const std::string& workingDirectory) {
    if (path.empty()) return std::string();
    // Without a working directory there is no containment check, and the mapped path is returned
    // even if it does not exist.
    if (workingDirectory.empty()) return NRV::Paths::map(path);
    const std::string directory = realPath(NRV::Paths::map(workingDirectory));
    if (directory.empty()) return std::string();
    // An absolute path is only mapped here; it still has to resolve inside the directory below.
    const std::string candidate = path[0] == '/' ? NRV::Paths::map(path) : directory + "/" + path;
    const std::string resolved = realPath(candidate);
    // With the root as the working directory every resolved path lies inside it, so the prefix
    // test is skipped. A file that cannot be resolved still gives empty.
    if (directory == "/") return resolved;
    // The slash in the prefix keeps a sibling such as /data2/x out of /data. The size test refuses
    // the directory itself, since it needs at least one character after the slash.
    if (resolved.size() <= directory.size() + 1 || resolved.compare(0, directory.size() + 1, directory + "/") != 0) {
        return std::string();
    }
    return resolved;
}

std::vector<std::string> readPayloadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

}  // namespace Flockcast

namespace Flockcast {

bool collectMessages(const ToolSettings& settings, const std::string& workingDirectory, uint32_t maxPayload,
                     std::vector<std::string>& messages) {
    if (settings.hasMessagePayload() && settings.hasMessageFormat()) {
        std::string text;
        switch (settings.getMessageFormat()) {
        case MessageFormat::Hexadecimal:
            NRV_LOG_INFO("Payload: %s", NRV::Text::forLog(settings.getMessagePayload()).c_str());
            text = hexToBase64(settings.getMessagePayload());
            break;
        case MessageFormat::Base64:
            text = settings.getMessagePayload();
            break;
        default:
            NRV_LOG_ERROR("Invalid message format");
            return false;
        }
        if (!isPayloadAcceptable(text, maxPayload)) {
            NRV_LOG_ERROR("Payload size exceeded network maximum");
            return false;
        }
        messages.push_back(text);
    }
    if (settings.hasMessagePayloadFile()) {
        const std::string path = resolvePayloadFile(settings.getMessagePayloadFile(), workingDirectory);
        if (path.empty()) {
            NRV_LOG_ERROR("Payload file '%s' cannot be read inside the working directory",
                          NRV::Text::forLog(settings.getMessagePayloadFile()).c_str());
        }
        int lineNumber = 0;
        // Messages already pushed stay in `messages` when a later line is refused. Only the false
        // result stops the caller from sending them.
        for (const std::string& line : readPayloadLines(path)) {
            ++lineNumber;
            if (!isPayloadAcceptable(line, maxPayload)) {
                NRV_LOG_ERROR("Payload size of message on line %d of input file exceeded network maximum", lineNumber);
                return false;
            }
            messages.push_back(line);
        }
    }
    return true;
}

}  // namespace Flockcast
