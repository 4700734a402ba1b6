/*
 * Reads Tomoyo violation reports from a FIFO. init makes or checks the FIFO and arms a one-shot
 * tick; each tick re-arms itself, opens the FIFO when needed and drains it into feed, which splits
 * the bytes into lines. completeLine pairs a "<kernel> " line with the line after it, and
 * handleViolation builds the message from the two.
 */
#include "MonitorSecurityViolation.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorFactories.h"
#include "Notify.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

const char* const MonitorSecurityViolation::PIPE_PATH = "/var/run/tomoyo_events";

namespace {

const char DOMAIN_PREFIX[] = "<kernel> ";
// The length leaves out the terminating NUL, so only the nine visible characters are matched.
const std::size_t DOMAIN_PREFIX_LENGTH = sizeof DOMAIN_PREFIX - 1;

// Only a FIFO that nobody but its owner may write carries reports we trust:
// anyone able to write it could forge violations and lock the device down.
bool isPrivateFifo(const struct stat& status) {
    // The owner is not checked, only the file type and the group and other write bits.
    return S_ISFIFO(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

MonitorSecurityViolation::MonitorSecurityViolation(AlertServer& server) : server_(server) {}

MonitorSecurityViolation::~MonitorSecurityViolation() { closePipe(); }

bool MonitorSecurityViolation::init() {
    pipe_ = -1;
    lineLength_ = 0;
    afterDomain_ = false;
    droppingRest_ = false;
    NRV_LOG_DEBUG("Security Violation module init");

    const std::string path = NRV::Paths::map(PIPE_PATH);
    struct stat status {};
    // lstat does not follow a link, so a link at the path is judged as a link and rejected.
    if (lstat(path.c_str(), &status) != 0) {
        if (mkfifo(path.c_str(), 0600) != 0) {
            NRV_LOG_DEBUG("Can't create mkfifo");
            // Returning true with no timer armed leaves the monitor idle without failing start-up.
            return true;
        }
    } else {
        NRV_LOG_DEBUG("mkfifo exists");
        if (!isPrivateFifo(status)) {
            NRV_LOG_WARNING("%s is not a FIFO writable by its owner alone; security violations are not read", PIPE_PATH);
            return true;
        }
    }
    server_.addTimer(this, TICK_MS, TICK_TIMER);
    return true;
}

bool MonitorSecurityViolation::openPipe() {
    const std::string path = NRV::Paths::map(PIPE_PATH);
    // O_NONBLOCK lets the open succeed with no writer present, and the fstat below judges the file
    // actually opened rather than the one lstat saw.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        NRV_LOG_DEBUG("Can't open mkfifo");
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !isPrivateFifo(status)) {
        // Replaced since start-up: stay idle for the rest of the run.
        close(descriptor);
        NRV_LOG_WARNING("%s is not a FIFO writable by its owner alone; security violations are not read", PIPE_PATH);
        // onAlarm re-arms the tick before calling here, so removing it now ends the polling.
        server_.removeTimer(this, TICK_TIMER);
        return false;
    }
    pipe_ = descriptor;
    return true;
}

void MonitorSecurityViolation::closePipe() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
}

void MonitorSecurityViolation::onAlarm(int32_t) {
    server_.addTimer(this, TICK_MS, TICK_TIMER);
    if (pipe_ < 0 && !openPipe()) return;

    ssize_t got;
    int readError;
    for (;;) {
        std::memset(readBuffer_, 0, sizeof readBuffer_);
        errno = 0;
        got = read(pipe_, readBuffer_, READ_SIZE);
        readError = errno;
        if (got <= 0) break;
        feed(readBuffer_, static_cast<std::size_t>(got));
    }
    NRV_LOG_DEBUG("Can't read mkfifo,len=%i,errno=%i", static_cast<int>(got), readError);
    // The end of input (no writer left) or a real error: reopen next tick.
    if (readError != EAGAIN && readError != EINPROGRESS) {
        closePipe();
        NRV_LOG_DEBUG("Close mkfifo");
    }
}

void MonitorSecurityViolation::onMessage(const void*) { NRV_LOG_ERROR("MonitorSecurityViolation onMessage"); }

void MonitorSecurityViolation::feed(const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char byte = data[i];
        // The newline is stored even at LINE_LIMIT, so a line holds at most LINE_LIMIT + 1 bytes;
        // bytes past the limit before the newline are dropped.
        if (byte == '\n') {
            line_[lineLength_++] = byte;
            droppingRest_ = false;
            completeLine();
        } else if (lineLength_ < LINE_LIMIT) {
            line_[lineLength_++] = byte;
        } else {
            droppingRest_ = true;
        }
    }
}

void MonitorSecurityViolation::completeLine() {
    const std::string line(line_, lineLength_);
    lineLength_ = 0;
    // The check for a pending domain comes first: a domain line that directly follows another is
    // handled as that one's access line and also becomes the next saved domain.
    if (afterDomain_) {
        afterDomain_ = false;
        handleViolation(line);
    }
    if (line.compare(0, DOMAIN_PREFIX_LENGTH, DOMAIN_PREFIX) == 0) {
        // The saved domain keeps its trailing newline, as does the access line, so the message
        // reads on two lines.
        savedDomain_ = line.substr(DOMAIN_PREFIX_LENGTH);
        afterDomain_ = true;
    }
}

void MonitorSecurityViolation::handleViolation(const std::string& accessLine) {
    const ViolationAlert& settings = AlertConfig::instance().securityViolation;
    std::string message = "app:" + savedDomain_ + "action:" + accessLine;
    if (settings.disableWans) message += " WAN interfaces will be disabled.";
    if (settings.disableUserFirewallRules) message += " User-defined firewall rules will be disabled.";
    NRV_LOG_INFO("Tomoyo security violation: %s", NRV::Text::forLog(message).c_str());

    if (settings.enabled) {
        NotifySecurityViolation notification;
        notification.message = message;
        server_.notify(notification);
    }
    // The lock-down follows every violation, also when the alert is off.
    if (settings.disableWans) requestDisableWans();
    if (settings.disableUserFirewallRules) requestDisableUserFirewallRules();
}

std::unique_ptr<Monitor> makeMonitorSecurityViolation(AlertServer& server) {
    return std::make_unique<MonitorSecurityViolation>(server);
}
