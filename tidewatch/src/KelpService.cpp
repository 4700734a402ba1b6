/*
 * Turns cloud replies arriving on the lora/kelp topic into schedule files. A check-in reply lists
 * operations, and for each one not yet handled a GET for it goes out through the UDP relay. The
 * reply for one operation is validated, converted to ToolSettings and saved as an "mcm_" or
 * "fota_" schedule file in the schedule directory. A firmware image is queued and signalled on the
 * event descriptor, then fetched later by runQueuedCommands. m_lock guards the handled ids, the
 * download queue and the image-naming counters that these paths share.
 */
#include "KelpService.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "LoraApp/Entropy.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/ToolSettings.h"
#include "nrv/FileWriting.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {

namespace {

using NRV::LoRa::Eui64;

// The two operation_type values accepted; any other type is logged and dropped.
const char* const MULTICAST_OPERATION = "lora-multicast-message";
const char* const FIRMWARE_OPERATION = "lora-firmware-update";
// No zone is read; readUtcTime treats the text as UTC through timegm.
const char* const TIME_FORMAT = "%Y-%m-%dT%H:%M:%S";
// A multicast DevEUI 00-80-00-ff-xx-xx-xx-xx; 256 stands for a random byte.
const unsigned MULTICAST_EUI_SPECS[8] = {0x00, 0x80, 0x00, 0xFF, 256, 256, 256, 256};

// Null when object is not an object or has no such member.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// Null when absent or not a string.
const char* stringMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = member(object, name);
    return value != nullptr && value->IsString() ? value->GetString() : nullptr;
}

// Null when absent or not an object.
const rapidjson::Value* objectMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = member(object, name);
    return value != nullptr && value->IsObject() ? value : nullptr;
}

// A UTC time text; false when it does not read.
bool readUtcTime(const char* text, std::time_t& seconds) {
    // Zeroed so that fields strptime does not fill stay zero. Text after the seconds is not
    // checked.
    struct tm fields {};
    const char* end = strptime(text, TIME_FORMAT, &fields);
    if (end == nullptr) return false;
    seconds = timegm(&fields);
    return true;
}

// Eight random decimal digits, as the management API names its schedules,
// so that the daemon reads the token as the same number.
std::string randomToken() {
    uint32_t random = 0;
    // Callers catch exceptions thrown from here.
    NRV::LoRa::readEntropy(reinterpret_cast<uint8_t*>(&random), sizeof random);
    // 10000000 + r % 90000000 falls in 10000000 to 99999999, so always eight digits; r = 5 gives
    // "10000005".
    return std::to_string(10000000u + random % 90000000u);
}

bool isDownloadLink(const std::string& link) {
    return NRV::Text::startsWith(link, "http://") || NRV::Text::startsWith(link, "https://");
}

// The message's port: an unsigned number or a decimal text; 1 when absent.
bool readPort(const rapidjson::Value& attributes, uint32_t& port) {
    // Any type other than unsigned number or string also keeps 1 and succeeds.
    port = 1;
    const rapidjson::Value* value = member(attributes, "port");
    if (value == nullptr) return true;
    if (value->IsUint()) {
        port = value->GetUint();
        return true;
    }
    if (!value->IsString()) return true;
    const std::string text = value->GetString();
    // At most nine digits, so stoul cannot exceed uint32_t. "12a", "" and "1234567890" fail.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    port = static_cast<uint32_t>(std::stoul(text));
    return true;
}

// Builds {"method":"GET","path":path,"request":{}} for the relay.
std::string relayRequest(const std::string& path) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("method");
    writer.String("GET");
    writer.Key("path");
    writer.String(path.c_str());
    writer.Key("request");
    writer.StartObject();
    writer.EndObject();
    writer.EndObject();
    return buffer.GetString();
}

// wget writes the image to its standard output and the daemon writes it to
// `path`, so that a link that sends more than any image can hold stops there
// instead of filling the schedule folder (a RAM disk on the board). wget's
// exit status, or -1.
int fetchImage(const std::string& link, const std::string& path) {
    NRV::System::BackgroundProcess wget;
    // wget writes to its standard output; if it cannot be started, -1 is returned and no file is
    // made.
    if (!NRV::System::executeBackground("wget", {"-q", "-O", "-", link}, wget)) return -1;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool failed = file < 0;
    uint64_t total = 0;
    char buffer[65536];
    while (!failed) {
        const ssize_t count = ::read(wget.outputFd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        total += static_cast<uint64_t>(count);
        // Stops once the running total passes the limit; the part already written stays in path
        // for the caller to remove.
        if (total > LARGEST_FIRMWARE_IMAGE) {
            NRV_LOG_WARNING("Firmware image at %s is longer than %llu bytes: not kept", NRV::Text::forLog(link).c_str(),
                            static_cast<unsigned long long>(LARGEST_FIRMWARE_IMAGE));
            failed = true;
            break;
        }
        failed = !NRV::writeWhole(file, buffer, static_cast<std::size_t>(count));
    }
    // A failed close counts as a failed fetch.
    if (file >= 0 && ::close(file) != 0) failed = true;
    // wget is killed when reading stopped early, since its remaining output will not be read.
    if (failed) ::kill(wget.pid, SIGKILL);
    const int status = NRV::System::closeBackground(wget);
    // -1 for any failure on this side, otherwise wget's own exit status.
    return failed ? -1 : status;
}

}  // namespace

// m_clock is the time source for the image-naming second.
KelpService::KelpService(NRV::LoRa::KelpUdpClient& relay, const std::string& scheduleDirectory, int eventDescriptor)
    : m_relay(relay),
      m_scheduleDirectory(scheduleDirectory),
      m_eventDescriptor(eventDescriptor),
      m_clock([] { return std::time(nullptr); }) {}

KelpService::~KelpService() { unregister(); }

void KelpService::handle(const std::vector<std::string>& topic, const rapidjson::Document& document) {
    // Cloud answers come only from the relay's topic.
    if (topic.size() != 2 || topic[0] != "lora" || topic[1] != "kelp") return;
    {
        NRV::LockGuard guard(m_lock);
        // When the clock has moved past the stored second, the counter restarts. For example, two
        // firmware operations in second 1700 give images fw_kelp_1700_1.bin and
        // fw_kelp_1700_2.bin.
        const std::time_t now = m_clock();
        if (now > m_namingSecond) {
            m_namingSecond = now;
            m_namingCount = 0;
        }
    }
    const char* path = stringMember(document, "path");
    const rapidjson::Value* result = objectMember(document, "result");
    const rapidjson::Value* data = result == nullptr ? nullptr : objectMember(*result, "data");
    const rapidjson::Value* attributes = data == nullptr ? nullptr : objectMember(*data, "attributes");
    // Both "path" and result.data.attributes must be present, or the message is dropped.
    if (path == nullptr || attributes == nullptr) return;

    const std::vector<std::string> elements = NRV::Text::split(path, '/');
    // A path ending in check_in is a check-in. A path of four or more elements whose
    // second-to-last is "operations", such as "a/b/operations/42", is one operation.
    if (!elements.empty() && elements.back() == "check_in") {
        onCheckIn(elements, *attributes);
    } else if (elements.size() > 3 && elements[elements.size() - 2] == "operations") {
        onOperation(path, *attributes);
    }
}

void KelpService::onCheckIn(const std::vector<std::string>& path, const rapidjson::Value& attributes) {
    // Without an open relay no operation is requested.
    if (!m_relay.isOpen()) return;
    const rapidjson::Value* operations = member(attributes, "operations");
    if (operations == nullptr || !operations->IsArray()) return;
    std::string base;
    // The path minus its last element: "x/y/check_in" gives "x/y/", so the request path is
    // "x/y/operations/<id>".
    for (std::size_t i = 0; i + 1 < path.size(); ++i) base += path[i] + "/";
    for (const rapidjson::Value& operation : operations->GetArray()) {
        const char* id = stringMember(operation, "id");
        if (id == nullptr || isHandled(id)) continue;
        // Not marked handled here: asked again at each check-in until the
        // answer has come.
        if (m_relay.send(relayRequest(base + "operations/" + id))) {
            NRV_LOG_INFO("Sent operation GET request to KELP");
        } else {
            NRV_LOG_WARNING("Failed to send request to KELP");
        }
    }
}

bool KelpService::isHandled(const std::string& id) {
    NRV::LockGuard guard(m_lock);
    return std::find(m_handledIds.begin(), m_handledIds.end(), id) != m_handledIds.end();
}

// Returns false for an id already present. The newest HANDLED_IDS_KEPT ids are kept and the oldest
// is dropped from the back, so an id past that limit would be accepted again.
bool KelpService::markHandled(const std::string& id) {
    NRV::LockGuard guard(m_lock);
    if (std::find(m_handledIds.begin(), m_handledIds.end(), id) != m_handledIds.end()) return false;
    m_handledIds.push_front(id);
    if (m_handledIds.size() > HANDLED_IDS_KEPT) m_handledIds.pop_back();
    return true;
}

void KelpService::onOperation(const std::string& path, const rapidjson::Value& attributes) {
    const char* id = stringMember(attributes, "id");
    // Marked handled before any check, so an operation rejected below is not processed again.
    if (id == nullptr || !markHandled(id)) return;
    const char* scheduled = stringMember(attributes, "scheduled_to_run_at");
    const char* created = stringMember(attributes, "created_at");
    const char* type = stringMember(attributes, "operation_type");
    const rapidjson::Value* devices = member(attributes, "end_device_euis");
    if (scheduled == nullptr || created == nullptr || type == nullptr || devices == nullptr || !devices->IsArray() ||
        devices->Empty())
        return;

    ToolSettings settings;
    for (const rapidjson::Value& device : devices->GetArray()) {
        // Entries that are not valid EUI text are skipped without a log.
        if (device.IsString() && Eui64::isValidText(device.GetString())) {
            settings.addEndDeviceDeveui(Eui64(device.GetString()));
        }
    }
    // Without a device of its own the tool would take every device of the
    // network server.
    if (!settings.hasEndDeviceDeveuis()) {
        NRV_LOG_WARNING("Operation %s from KELP names no valid end device", NRV::Text::forLog(id).c_str());
        return;
    }
    std::time_t scheduledTime = 0;
    std::time_t creationTime = 0;
    // An unreadable time drops the operation without a log.
    if (!readUtcTime(scheduled, scheduledTime) || !readUtcTime(created, creationTime)) return;
    const bool multicast = std::string(type) == MULTICAST_OPERATION;
    const bool firmware = std::string(type) == FIRMWARE_OPERATION;
    if (!multicast && !firmware) {
        NRV_LOG_WARNING("Unknown operation type received from KELP: %s", NRV::Text::forLog(type).c_str());
        return;
    }

    try {
        // A multicast EUI is generated from MULTICAST_EUI_SPECS; if generation throws, the
        // operation is dropped.
        settings.setMulticastDeveui(NRV::LoRa::NetworkServerQuery::generateUniqueDevEui(MULTICAST_EUI_SPECS));
    } catch (const std::exception& error) {
        NRV_LOG_WARNING("Operation %s from KELP: %s", NRV::Text::forLog(id).c_str(), error.what());
        return;
    }
    // The creation time becomes the scheduled time, and the launch follows it by scheduled minus
    // creation, clamped at 0. Created 10:00:00 and scheduled 10:05:00 gives 300 s; a scheduled
    // time before creation gives 0.
    settings.setScheduledTimeSinceUnixEpoch(static_cast<int32_t>(creationTime));
    settings.setSetupTimeFromScheduledTime(0);
    settings.setLaunchTimeFromSetupTime(static_cast<int32_t>(std::max<std::time_t>(0, scheduledTime - creationTime)));
    settings.setBrowserTimeBias(0);
    settings.setScheduleSource(ScheduleSource::KELP);
    settings.setKelpPath(path);

    std::string token;
    try {
        token = randomToken();
    } catch (const std::exception& error) {
        NRV_LOG_WARNING("Operation %s from KELP: %s", NRV::Text::forLog(id).c_str(), error.what());
        return;
    }
    // Example: token 12345678, created at 1700000000, gives "12345678_1700000000_0".
    const std::string suffix = token + "_" + std::to_string(creationTime) + "_0";

    if (multicast) {
        uint32_t port = 1;
        if (!readPort(attributes, port)) {
            NRV_LOG_WARNING("Operation %s from KELP has a port that is not a number", NRV::Text::forLog(id).c_str());
            return;
        }
        const std::string name = "mcm_" + suffix;
        const std::string file = m_scheduleDirectory + "/" + name;
        // An existing schedule file of that name is left as it is.
        if (NRV::System::fileExists(NRV::Paths::map(file))) return;
        const char* message = stringMember(attributes, "message");
        settings.setTransmissionType(TransmissionType::Message);
        settings.setMessageFormat(MessageFormat::Hexadecimal);
        // A missing message gives an empty payload.
        settings.setMessagePayload(message == nullptr ? "" : message);
        settings.setMessagePort(port);
        settings.saveToFile(file);
        return;
    }

    const char* link = stringMember(attributes, "file_download_link");
    // Without a link no firmware schedule is written.
    if (link == nullptr) return;
    if (!isDownloadLink(link)) {
        NRV_LOG_WARNING("Operation %s from KELP: the image link is no http or https address",
                        NRV::Text::forLog(id).c_str());
        return;
    }
    const std::string name = "fota_" + suffix;
    std::string image;
    {
        NRV::LockGuard guard(m_lock);
        ++m_namingCount;
        image = "fw_kelp_" + std::to_string(m_namingSecond) + "_" + std::to_string(m_namingCount) + ".bin";
    }
    const std::string imagePath = m_scheduleDirectory + "/" + image;
    // The schedule is saved right away, before the image has been fetched; a download is queued
    // only if the image is not there yet.
    if (!NRV::System::fileExists(NRV::Paths::map(imagePath))) queueDownload(imagePath, link);
    settings.setScheduleFilename(name);
    settings.setTransmissionType(TransmissionType::FOTA);
    settings.setFotaFile(image);
    settings.saveToFile(m_scheduleDirectory + "/" + name);
}

void KelpService::queueDownload(const std::string& imagePath, const std::string& link) {
    {
        NRV::LockGuard guard(m_lock);
        m_downloads.push_back(Download{imagePath, link});
    }
    // The daemon's loop is signalled only for a descriptor above 0; the write's result is not
    // checked.
    if (m_eventDescriptor > 0) {
        const uint64_t one = 1;
        const ssize_t written = ::write(m_eventDescriptor, &one, sizeof one);
        (void)written;
    }
}

bool KelpService::hasQueuedCommands() {
    NRV::LockGuard guard(m_lock);
    return !m_downloads.empty();
}

void KelpService::runQueuedCommands() {
    // Each download is taken under the lock but fetched without it, so handle can queue more
    // meanwhile. The loop ends when the queue is empty.
    for (;;) {
        Download download;
        {
            NRV::LockGuard guard(m_lock);
            if (m_downloads.empty()) return;
            download = m_downloads.front();
            m_downloads.pop_front();
        }
        // Fetched beside the image and renamed when whole, so a failed
        // transfer never leaves a truncated image to be sent.
        const std::string image = NRV::Paths::map(download.imagePath);
        const std::string partial = image + ".part";
        const int status = fetchImage(download.link, partial);
        // On a non-zero wget status or a failed rename the partial file is removed and the image
        // is not made.
        if (status != 0 || std::rename(partial.c_str(), image.c_str()) != 0) {
            std::remove(partial.c_str());
            NRV_LOG_WARNING("Firmware image %s could not be downloaded (wget status %d)", download.imagePath.c_str(),
                            status);
        }
    }
}

}  // namespace NRV
