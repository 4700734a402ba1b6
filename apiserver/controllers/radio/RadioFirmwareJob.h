#pragma once
// Long radio jobs run beside the request thread: a job thread starts one
// program with its output on a pipe, hands every output line to a hook while
// it runs and records how it ended. The radio monitor `cellwatch` is stopped
// for the run and started again after it, and the radio data is refreshed.
// The one such job is the radio firmware upgrade by `radio_fw_upgrade`,
// which reports its progress in lines holding "STATE: ".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "controllers/radio/RadioInterface.h"
#include "nrv/Lock.h"
#include "nrv/System.h"
#include "nrv/Thread.h"

namespace NRV {
namespace GWX {

// Cuts a program's output into lines as it arrives in blocks: a line ends at
// a newline (not included); text after the last newline waits for more.
class OutputLines {
public:
    void feed(const char* data, std::size_t size, const std::function<void(const std::string&)>& onLine);
    // The text left without a newline when the output ends; false when none.
    bool takeRest(std::string& line);

private:
    std::string m_buffer;
};

// The progress text of a "STATE: " line: everything after the first marker;
// false for a line without it.
bool parseProgressLine(const std::string& line, std::string& progress);

class RadioInterface::ProcessThread : public Thread {
public:
    enum JobState { IDLE = 0, STARTS = 1, RUNNING = 2 };
    enum ExitResult { UNKNOWN = 0, SUCCESS = 1, FAILED = 2 };

    // The owner starts the job thread (start()) once the object is whole;
    // the thread then waits for execute().
    ProcessThread(const std::string& command, const std::string& name, uint32_t pollMs = 200);
    ~ProcessThread() override;

    // Starts the command with `arguments` (an argument vector, no shell).
    // True when it started or a run is already under way (nothing else then
    // happens); false when the command is empty or cannot be started.
    bool execute(const std::vector<std::string>& arguments);

    int getJobState();
    int getExitResult();
    static std::string exitResultText(int result);

protected:
    void run() override;
    virtual void onStart() {}
    virtual void onFinish() {}
    virtual void onLine(const std::string& line) { (void)line; }

    // The worker stops before a subclass's members go.
    void stopWorker();

private:
    void runCommand();

    const std::string m_command;
    const uint32_t m_pollMs;
    Lock m_stateLock;
    int m_jobState = IDLE;
    Lock m_resultLock;
    int m_exitResult = UNKNOWN;
    // Set by execute() under both locks; the worker owns it once it picked
    // the command up.
    System::BackgroundProcess m_process;
};

class RadioInterface::InitSome : public ProcessThread {
public:
    InitSome(RadioInterface& radio, const std::string& command, const std::string& name, uint32_t pollMs = 200);
    ~InitSome() override;

    // {"state", "lastExitResult", "lastLine", "lastResult"}.
    Json::Value getStatus();
    std::string getLastLine();

protected:
    void onStart() override;
    void onFinish() override;
    void onLine(const std::string& line) override;

    void setLastLine(const std::string& line);
    void setLastResult(const std::string& result);

private:
    RadioInterface& m_radio;
    Lock m_lastLineLock;
    std::string m_lastLine;
    Lock m_lastResultLock;
    std::string m_lastResult = "UNKNOWN";
};

// The checked image waits for its run in a folder of its own inside the
// image folder (the upload folder, which every account may write), and the
// folder goes with the image: when the run ends, however it ends, when the
// image is dropped or replaced, and when the job goes.
class RadioInterface::InitRadioFwUpgrade : public InitSome {
public:
    InitRadioFwUpgrade(RadioInterface& radio, const std::string& command, const std::string& lockFile,
                       const std::string& imageFolder, const std::string& progress, uint32_t pollMs = 200);
    ~InitRadioFwUpgrade() override;

    // True while the tool holds its lock file.
    bool isLocked() const;
    // {"state": progress text, "lastResult": exit result text}.
    Json::Value getUpgradeStatus();

    // Moves the uploaded image at `uploadPath` into a folder of its own,
    // under the name it arrived with, in place of an image kept before.
    // False, with nothing kept, when it cannot be moved.
    bool keepImage(const std::string& uploadPath);
    // The board path of the kept image; empty when none is kept.
    std::string getRememberedImagePath();
    // Drops the kept image.
    void dropImage();
    // Hands the kept image to the next run, which removes it when it ends;
    // its board path, empty when none is kept.
    std::string takeImageForRun();
    // The next run did not start: its image goes.
    void dropRunImage();
    // Removes the kept images that an earlier run of the program left.
    void removeLeftoverImages();

protected:
    void onStart() override;
    void onFinish() override;
    void onLine(const std::string& line) override;

private:
    // Empties `slot` (one of the two image paths below) and removes its image.
    void dropImageAt(std::string& slot);

    const std::string m_lockFile;
    const std::string m_imageFolder;
    Lock m_imagePathLock;
    std::string m_rememberedImagePath;
    // The image of the run under way or about to start.
    std::string m_runImagePath;
    Lock m_progressLock;
    std::string m_progress;
};

}  // namespace GWX
}  // namespace NRV
