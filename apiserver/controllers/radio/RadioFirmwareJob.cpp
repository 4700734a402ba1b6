/*
 * Runs a radio tool as a background process on a polling worker thread and turns the tool's output
 * into lines. execute starts the process and marks the job STARTS. On the worker, run then moves
 * the job to RUNNING and runCommand reads output until end of file or cancellation, sends each
 * line to onLine, closes the process, records SUCCESS or FAILED and returns the job to IDLE.
 * InitSome pauses cellwatch for the run, refreshes the radio afterwards, and reports state, last
 * line and results. InitRadioFwUpgrade keeps an uploaded image for the next run, moves it to the
 * run when takeImageForRun is called, removes it after that run, and takes its progress from
 * "STATE: " lines.
 */
#include "controllers/radio/RadioFirmwareJob.h"

#include <cerrno>
#include <csignal>
#include <sys/select.h>
#include <unistd.h>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"
#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {
const std::string PROGRESS_MARKER = "STATE: ";
const std::size_t READ_BLOCK = 1024;
// The folders of the kept images in the image folder.
const std::string KEPT_IMAGE_PREFIX = "radio-image.";
}  // namespace

void OutputLines::feed(const char* data, std::size_t size, const std::function<void(const std::string&)>& onLine) {
    // Output arrives in chunks of any size. Each complete line is passed on without its '\n', and
    // the unfinished tail stays buffered for the next feed, so "ab\ncd" gives "ab" and keeps "cd".
    // A '\r' is kept.
    m_buffer.append(data, size);
    std::size_t start = 0;
    for (std::size_t newline = m_buffer.find('\n'); newline != std::string::npos;
         newline = m_buffer.find('\n', start)) {
        onLine(m_buffer.substr(start, newline - start));
        start = newline + 1;
    }
    m_buffer.erase(0, start);
}

bool OutputLines::takeRest(std::string& line) {
    // Text left with no final line break is handed out once and the buffer is emptied. The method
    // returns false when nothing is left.
    if (m_buffer.empty()) return false;
    line.swap(m_buffer);
    m_buffer.clear();
    return true;
}

bool parseProgressLine(const std::string& line, std::string& progress) {
    const std::size_t marker = line.find(PROGRESS_MARKER);
    // The progress is the text after the first "STATE: ", so "fw STATE: 40%" gives "40%". A line
    // without the marker leaves progress untouched.
    if (marker == std::string::npos) return false;
    progress = line.substr(marker + PROGRESS_MARKER.size());
    return true;
}

// ---- ProcessThread ------------------------------------------------------------

RadioInterface::ProcessThread::ProcessThread(const std::string& command, const std::string& name, uint32_t pollMs)
    : Thread(name, true), m_command(command), m_pollMs(pollMs) {}

RadioInterface::ProcessThread::~ProcessThread() { stopWorker(); }

void RadioInterface::ProcessThread::stopWorker() {
    Thread::stop();
    Thread::wait();
}

bool RadioInterface::ProcessThread::execute(const std::vector<std::string>& arguments) {
    // An empty command fails at once. While a job is in STARTS or RUNNING, the call answers true
    // without starting another. A failed launch records FAILED and leaves the state IDLE.
    if (m_command.empty()) return false;
    LockGuard stateGuard(m_stateLock);
    LockGuard resultGuard(m_resultLock);
    if (m_jobState != IDLE) return true;
    NRV_LOG_TRACE("[RADIO] Starting Background Exectution: [%s]",
                  System::shellCommand(m_command, arguments).c_str());
    System::BackgroundProcess process;
    if (!System::executeBackground(m_command, arguments, process)) {
        m_exitResult = FAILED;
        return false;
    }
    // The process is stored before the state becomes STARTS, and both happen under the state lock
    // that run checks, so the worker never picks up a half-set job.
    m_process = process;
    m_jobState = STARTS;
    m_exitResult = UNKNOWN;
    return true;
}

int RadioInterface::ProcessThread::getJobState() {
    LockGuard guard(m_stateLock);
    return m_jobState;
}

int RadioInterface::ProcessThread::getExitResult() {
    LockGuard guard(m_resultLock);
    return m_exitResult;
}

std::string RadioInterface::ProcessThread::exitResultText(int result) {
    if (result == SUCCESS) return "SUCCESS";
    if (result == FAILED) return "FAILED";
    return "UNKNOWN";
}

void RadioInterface::ProcessThread::run() {
    while (!isCanceled()) {
        bool picked = false;
        {
            LockGuard guard(m_stateLock);
            // Only a started job with a valid output descriptor is picked up. The command then
            // runs outside the lock, so status readers are not blocked for its whole length.
            if (m_jobState == STARTS && m_process.outputFd >= 0) {
                m_jobState = RUNNING;
                picked = true;
            }
        }
        if (picked) runCommand();
        sleep(m_pollMs);
    }
}

void RadioInterface::ProcessThread::runCommand() {
    onStart();
    OutputLines lines;
    const auto lineHook = [this](const std::string& line) { onLine(line); };
    const int fd = m_process.outputFd;
    char block[READ_BLOCK];
    while (!isCanceled()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval wait;
        // The select timeout equals the poll interval; 1500 ms gives 1 s and 500000 µs. This lets
        // a cancellation be seen within one interval even when the tool is silent.
        wait.tv_sec = m_pollMs / 1000;
        wait.tv_usec = static_cast<suseconds_t>((m_pollMs % 1000) * 1000);
        if (::select(fd + 1, &readable, nullptr, nullptr, &wait) > 0 && FD_ISSET(fd, &readable)) {
            const ssize_t got = ::read(fd, block, sizeof block);
            // A read of 0 means the tool closed its output. Timeouts and read errors simply loop
            // again.
            if (got == 0) break;
            if (got > 0) lines.feed(block, static_cast<std::size_t>(got), lineHook);
        }
    }
    std::string rest;
    // A final line without a line break still reaches onLine.
    if (lines.takeRest(rest)) onLine(rest);
    // Stopped in the middle of a run (the process ends): do not wait for it.
    if (isCanceled() && m_process.pid > 0) ::kill(m_process.pid, SIGTERM);

    // Exit status 0 counts as SUCCESS and any other status as FAILED. The state becomes IDLE only
    // after onFinish, so a new execute cannot start while the previous run is still finishing.
    const int status = System::closeBackground(m_process);
    {
        LockGuard guard(m_resultLock);
        m_exitResult = status == 0 ? SUCCESS : FAILED;
    }
    onFinish();
    LockGuard guard(m_stateLock);
    m_jobState = IDLE;
}

// ---- InitSome -----------------------------------------------------------------

RadioInterface::InitSome::InitSome(RadioInterface& radio, const std::string& command, const std::string& name,
                                   uint32_t pollMs)
    : ProcessThread(command, name, pollMs), m_radio(radio) {}

RadioInterface::InitSome::~InitSome() { stopWorker(); }

Json::Value RadioInterface::InitSome::getStatus() {
    Json::Value status(Json::objectValue);
    // Each part is read under its own lock, so the parts can come from slightly different moments.
    // An unknown state leaves "state" out.
    switch (getJobState()) {
        case IDLE: status["state"] = "IDLE"; break;
        case STARTS: status["state"] = "STARTS"; break;
        case RUNNING: status["state"] = "RUNNING"; break;
        default: break;
    }
    status["lastExitResult"] = exitResultText(getExitResult());
    status["lastLine"] = getLastLine();
    LockGuard guard(m_lastResultLock);
    status["lastResult"] = m_lastResult;
    return status;
}

std::string RadioInterface::InitSome::getLastLine() {
    LockGuard guard(m_lastLineLock);
    return m_lastLine;
}

void RadioInterface::InitSome::setLastLine(const std::string& line) {
    LockGuard guard(m_lastLineLock);
    m_lastLine = line;
}

void RadioInterface::InitSome::setLastResult(const std::string& result) {
    LockGuard guard(m_lastResultLock);
    m_lastResult = result;
}

// Cellwatch is stopped while the tool runs. onFinish restarts it and then refreshes the radio.
void RadioInterface::InitSome::onStart() { RadioInterface::stopCellwatch(); }

void RadioInterface::InitSome::onFinish() {
    RadioInterface::startCellwatch();
    m_radio.refresh();
}

void RadioInterface::InitSome::onLine(const std::string& line) { setLastLine(line); }

// ---- InitRadioFwUpgrade ---------------------------------------------------------

RadioInterface::InitRadioFwUpgrade::InitRadioFwUpgrade(RadioInterface& radio, const std::string& command,
                                                       const std::string& lockFile, const std::string& imageFolder,
                                                       const std::string& progress, uint32_t pollMs)
    : InitSome(radio, command, std::string(), pollMs),
      m_lockFile(lockFile),
      m_imageFolder(imageFolder),
      m_progress(progress) {}

RadioInterface::InitRadioFwUpgrade::~InitRadioFwUpgrade() {
    // A run under way ends here and removes its image itself.
    stopWorker();
    dropImage();
}

// The lock is taken as held whenever the lock file exists; the file's contents are not read.
bool RadioInterface::InitRadioFwUpgrade::isLocked() const { return ::access(Paths::map(m_lockFile).c_str(), F_OK) == 0; }

Json::Value RadioInterface::InitRadioFwUpgrade::getUpgradeStatus() {
    Json::Value status(Json::objectValue);
    {
        LockGuard guard(m_progressLock);
        status["state"] = m_progress;
    }
    status["lastResult"] = exitResultText(getExitResult());
    return status;
}

bool RadioInterface::InitRadioFwUpgrade::keepImage(const std::string& uploadPath) {
    // If uploadPath has no '/', npos + 1 wraps to 0 and the whole path becomes the name.
    const std::string name = uploadPath.substr(uploadPath.find_last_of('/') + 1);
    const std::string kept = API::keepInOwnFolder(uploadPath, m_imageFolder, KEPT_IMAGE_PREFIX, name);
    if (kept.empty()) return false;
    // A successful copy replaces any earlier remembered image, which is removed here. On failure
    // the earlier image stays.
    dropImage();
    LockGuard guard(m_imagePathLock);
    m_rememberedImagePath = kept;
    return true;
}

std::string RadioInterface::InitRadioFwUpgrade::getRememberedImagePath() {
    LockGuard guard(m_imagePathLock);
    return m_rememberedImagePath;
}

void RadioInterface::InitRadioFwUpgrade::dropImage() {
    dropImageAt(m_rememberedImagePath);
}

std::string RadioInterface::InitRadioFwUpgrade::takeImageForRun() {
    LockGuard guard(m_imagePathLock);
    // Moving the image to the run slot means a later keepImage or destructor drop cannot remove
    // the file the running tool is using; dropRunImage removes it when the run ends.
    m_runImagePath = m_rememberedImagePath;
    m_rememberedImagePath.clear();
    return m_runImagePath;
}

void RadioInterface::InitRadioFwUpgrade::dropRunImage() {
    dropImageAt(m_runImagePath);
}

void RadioInterface::InitRadioFwUpgrade::dropImageAt(std::string& slot) {
    std::string kept;
    {
        LockGuard guard(m_imagePathLock);
        // Swapping under the lock empties the slot, so each file is removed at most once even when
        // drops happen at the same time.
        kept.swap(slot);
    }
    // Removed outside the lock: the file system may be slow.
    if (!kept.empty()) API::removeKeptFile(kept, m_imageFolder);
}

void RadioInterface::InitRadioFwUpgrade::removeLeftoverImages() {
    // A run of the tool that an earlier program started may still use its image.
    if (isLocked()) return;
    for (const std::string& path : API::removeOwnFolderLeftovers(m_imageFolder, KEPT_IMAGE_PREFIX))
        NRV_LOG_INFO("[InitRadioFwUpgrade] Removed the radio firmware image [%s] of an earlier run", path.c_str());
}

// This replaces InitSome::onStart. Besides stopping cellwatch, it clears the last line and resets
// lastResult to "UNKNOWN" for the new run.
void RadioInterface::InitRadioFwUpgrade::onStart() {
    RadioInterface::stopCellwatch();
    setLastLine(std::string());
    setLastResult("UNKNOWN");
}

void RadioInterface::InitRadioFwUpgrade::onFinish() {
    // The run image is removed before the base class restarts cellwatch and refreshes the radio.
    dropRunImage();
    InitSome::onFinish();
}

void RadioInterface::InitRadioFwUpgrade::onLine(const std::string& line) {
    setLastLine(line);
    std::string progress;
    // Every line becomes the last line, but only lines carrying the "STATE: " marker change the
    // upgrade progress.
    if (!parseProgressLine(line, progress)) return;
    LockGuard guard(m_progressLock);
    m_progress = progress;
}

}  // namespace GWX
}  // namespace NRV
