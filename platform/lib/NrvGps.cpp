// Stand-in of the board's GPS receiver library for a private root (NRV_ROOT).
// Every reading appends "nrvGPSGetData <timeout>" to <root>/calls/nrvgps.log.
// Its result and reading come from <root>/fixtures/nrvgps/reading, read anew
// on every call so that a test can change it between readings: one line
//   <result> <latitude> <longitude> <altitude> <time> <satellites> <fix>
// (missing numbers read as 0; a missing file gives -1, timed out). The error
// text of a failed reading is <root>/fixtures/nrvgps/error, first line. Without
// a private root every reading fails, so nothing reaches a real receiver.
#include "nrv/gps/NrvGps.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "nrv/Paths.h"

namespace {

const int TIMED_OUT = -1;

std::mutex errorLock;
std::string lastError;

void setError(const std::string& text) {
    std::lock_guard<std::mutex> guard(errorLock);
    lastError = text;
}

void record(int timeoutSeconds) {
    const std::string folder = NRV::Paths::map("/calls");
    NRV::Paths::makeDirectories(folder);
    std::ofstream log(folder + "/nrvgps.log", std::ios::app);
    log << "nrvGPSGetData " << timeoutSeconds << '\n';
}

std::string firstLine(const std::string& boardPath) {
    std::ifstream file(NRV::Paths::map(boardPath));
    std::string line;
    if (file) std::getline(file, line);
    return line;
}

}  // namespace

int nrvGPSGetData(NrvGpsData* data, int timeoutSeconds) {
    if (data == nullptr) return TIMED_OUT;
    std::memset(data, 0, sizeof(*data));
    if (NRV::Paths::root().empty()) {
        setError("no GPS receiver outside a private root");
        return TIMED_OUT;
    }
    record(timeoutSeconds);
    std::ifstream file(NRV::Paths::map("/fixtures/nrvgps/reading"));
    int result = TIMED_OUT;
    if (file) {
        std::string line;
        std::getline(file, line);
        std::istringstream fields(line);
        fields >> result;
        if (!fields) result = TIMED_OUT;
        fields >> data->latitude >> data->longitude >> data->altitude >> data->time >> data->satellites >> data->fix;
    }
    setError(result < 0 ? firstLine("/fixtures/nrvgps/error") : std::string());
    return result;
}

const char* nrvGPSGetLastErrorMsg() {
    // The text stays valid until the next reading, as the board's library keeps it.
    static thread_local std::string copy;
    std::lock_guard<std::mutex> guard(errorLock);
    copy = lastError;
    return copy.c_str();
}
