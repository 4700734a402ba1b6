// AlertServer's SMS and e-mail: the texts are composed here and posted to the
// management API's outboxes, which deliver them.
#include <fstream>
#include <string>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/Text.h>

#include "AlertServer.h"
#include "AlertTexts.h"
#include "ApiClient.h"

namespace {

// Both are posted through apiPost, and the API's outboxes do the sending. A true answer from the
// senders below means only that the posts were accepted.
const char* const SMS_OUTBOX = "/sms/outbox";
const char* const MAIL_OUTBOX = "/smtp/outbox";
const char* const UNCONVERTED = "convert json to string failed";

// The log form of a post body: one compact line without its line end.
std::string logText(const Json::Value& body) {
    // The fallback text is what gets logged when jsonToString does not overwrite it. Trailing line
    // ends are then stripped so the log entry stays on one line.
    std::string text = UNCONVERTED;
    jsonToString(body, &text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The message, one line per live process of the memory group, and the peak.
std::string memoryReport(const NotifyMemResources& record) {
    // The header is always present. When the tasks file cannot be read, the report keeps the
    // header with no rows before the peak line.
    std::string report = record.message + "\nPID\tVmSize\tVmRSS\tcmdline\n";
    const std::string tasksPath = record.memoryGroup + "/tasks";
    std::ifstream tasks(NRV::Paths::map(tasksPath));
    if (!tasks) {
        NRV_LOG_ERROR("Can't read tasks %s\n", record.memoryGroup.c_str());
    } else {
        // A line that is not a process id ends the list like the end of file.
        int pid = 0;
        // Process ids come from the group's tasks file. A process whose memory cannot be read,
        // such as one that has exited, adds no row. Pid 412 with readable memory adds "\n412 "
        // followed by its line.
        while (tasks >> pid) {
            ProcessMemory memory;
            if (readProcessMemory(pid, &memory)) report += "\n" + std::to_string(pid) + " " + memory.line;
        }
    }
    report += "\n\nMax memory usage: " + std::to_string(record.maxUsageBytes) + " bytes\n";
    return report;
}

template <typename Traffic>
void fillTraffic(AlertTextFacts& facts, const Traffic& record, uint64_t received, uint64_t sent) {
    facts.periodStart = localTimeText(record.periodStart);
    facts.periodEnd = localTimeText(record.periodEnd);
    facts.receivedBytes = received;
    facts.sentBytes = sent;
}

// Everything the texts of `record` quote, as of `wallTime`.
AlertTextFacts gatherFacts(const Notify& record, time_t wallTime) {
    // These config values are filled for every record type, so the texts can quote them whichever
    // record arrived.
    const AlertConfig& config = AlertConfig::instance();
    AlertTextFacts facts;
    facts.type = record.type;
    facts.date = localTimeText(wallTime);
    facts.partner = config.isPartnerEdition();
    facts.productText = config.productText;
    facts.productId = config.productId;
    facts.deviceId = config.deviceId;
    facts.signalStrength = config.signalStrength.signalStrength;
    facts.interval = config.signalStrength.interval;
    facts.alertOn = config.dataUsage.alertOnPercent;
    facts.ipAddress = config.pingFailure.ipAddress;
    facts.count = config.pingFailure.count;

    // The first matching cast wins, so the order of this chain decides which facts a record gets.
    // A record matching none keeps only the common facts.
    if (const auto* usage = dynamic_cast<const NotifyDataUsage*>(&record)) {
        facts.usageBytes = usage->usageBytes;
        facts.allowanceBytes = usage->allowanceBytes;
    } else if (const auto* ping = dynamic_cast<const NotifyPingFailure*>(&record)) {
        facts.pingResult = ping->pingResult;
    } else if (const auto* failover = dynamic_cast<const NotifyWanFailover*>(&record)) {
        facts.previousInterface = failover->previousInterface;
        facts.currentInterface = failover->currentInterface;
    } else if (const auto* ethernet = dynamic_cast<const NotifyEthernetTraffic*>(&record)) {
        // The Ethernet counters are arrays, and only element 0 is quoted.
        fillTraffic(facts, *ethernet, ethernet->receivedBytes[0], ethernet->sentBytes[0]);
    } else if (const auto* wifi = dynamic_cast<const NotifyWifiTraffic*>(&record)) {
        fillTraffic(facts, *wifi, wifi->receivedBytes, wifi->sentBytes);
    } else if (const auto* cellular = dynamic_cast<const NotifyCellularTraffic*>(&record)) {
        fillTraffic(facts, *cellular, cellular->receivedBytes, cellular->sentBytes);
    } else if (const auto* security = dynamic_cast<const NotifySecurityViolation*>(&record)) {
        facts.message = security->message;
    } else if (const auto* memory = dynamic_cast<const NotifyMemResources*>(&record)) {
        facts.message = memoryReport(*memory);
    } else if (const auto* cpu = dynamic_cast<const NotifyCpuResources*>(&record)) {
        facts.message = cpu->message;
        facts.processList = cpu->processList;
    } else if (const auto* flash = dynamic_cast<const NotifyFmcViolation*>(&record)) {
        facts.message = flash->reason;
    } else if (const auto* event = dynamic_cast<const NotifySecurityEvent*>(&record)) {
        facts.hasSmsText = event->hasSmsText();
        facts.hasMailText = event->hasMailText();
        facts.eventName = event->eventName();
        // An unknown group id gives the name of the last Invalid catalogue entry.
        facts.eventGroupName = config.findEventGroup(event->eventGroupId()).name;
    }
    return facts;
}

}  // namespace

bool AlertServer::sendSms(const Notify& record, const std::vector<Recipient>& recipients) {
    NRV_LOG_INFO("send sms");
    Json::Value numbers(Json::arrayValue);
    for (const Recipient& recipient : recipients) {
        // Only phone recipients with a non-empty address count. When none remain, no text is
        // composed and true is returned, which the history shows as Success.
        if (recipient.kind == Recipient::PHONE && !recipient.address.empty()) numbers.append(recipient.address);
    }
    if (numbers.empty()) return true;

    std::string text;
    // A failed composition sends nothing and reports failure.
    if (!composeSmsText(gatherFacts(record, currentWallTime()), text)) return false;
    Json::Value body(Json::objectValue);
    body["recipients"] = numbers;
    body["message"] = text;
    const std::string bodyText = logText(body);
    // All numbers go in one post, so the outbox accepts or refuses them together.
    if (!apiPost(SMS_OUTBOX, body)) {
        NRV_LOG_ERROR("send sms failed: %s", NRV::Text::forLog(bodyText).c_str());
        return false;
    }
    NRV_LOG_INFO("send sms success: %s", NRV::Text::forLog(bodyText).c_str());
    return true;
}

bool AlertServer::sendEmail(const Notify& record, const std::vector<Recipient>& recipients) {
    NRV_LOG_INFO("send email");
    std::string subject;
    std::string text;
    if (!composeEmailText(gatherFacts(record, currentWallTime()), subject, text)) return false;
    NRV_LOG_INFO("[notifyEmail] %i %s", static_cast<int>(text.size()), NRV::Text::forLog(text).c_str());

    Json::Value mail(Json::objectValue);
    mail["subject"] = subject;
    mail["body"] = text;
    mail["attachments"] = Json::Value(Json::arrayValue);
    // This log text is taken before any "to" is set, so the success line names no recipient. A
    // failure line shows the refused recipient instead.
    const std::string mailText = logText(mail);
    // Each e-mail recipient gets its own post with the same subject and body. With no e-mail
    // recipients, nothing is posted and true is returned, though the text has still been composed.
    for (const Recipient& recipient : recipients) {
        if (recipient.kind != Recipient::EMAIL || recipient.address.empty()) continue;
        mail["to"] = recipient.address;
        // A refused post ends the round: the rest of the list gets nothing.
        if (!apiPost(MAIL_OUTBOX, mail)) {
            NRV_LOG_ERROR("send email failed: %s", NRV::Text::forLog(logText(mail)).c_str());
            return false;
        }
    }
    NRV_LOG_INFO("send email success: %s", NRV::Text::forLog(mailText).c_str());
    return true;
}
