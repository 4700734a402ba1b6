// System resources and applications: processor load, memory, storage of the
// root file system, installed packages and Docker objects. Gathered afresh on
// every GET; the commands' outputs are read only as far as they go.
#include <string>
#include <vector>

#include "controllers/apps/DockerApi.h"
#include "controllers/apps/PackagesApi.h"
#include "controllers/monitoring/StatisticsController.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

namespace {

const char* const PROC_STAT = "/proc/stat";
const char* const CPU_SUMMARY_PREFIX = "cpu ";
// tr squeezes runs of blanks, so parseStorageLine can split on single blanks. tail keeps df's last
// row, and -B 1 gives sizes in bytes.
const char* const STORAGE_COMMAND = "df / -B 1 | tail -1 | tr -s '[:blank:]'";
const char* const DOCKER_UNKNOWN_ACTION = "[CMDCTRLR] Unknown action [\"docker\"]";

// Column names of the rows of `free`, in the order it prints them.
const char* const MEMORY_COLUMNS[] = {"total", "used", "free", "shared", "buff/cache", "available"};
// Member names of its rows 2, 3 and 4 (main memory, swap, total).
const char* const MEMORY_ROWS[] = {"mem", "swap", "total"};

bool parseCounter(const std::string& field, uint64_t& value) {
    // Trims first, so a field carrying a line feed still parses. A non-number fails the caller's
    // whole parse.
    return NRV::Text::parse(value, NRV::Text::trim(field));
}

}  // namespace

bool StatisticsController::parseCpuSummary(const std::string& text, Json::Value& answer) {
    // The summary line starts with "cpu" and two blanks: field 1 is empty,
    // then user, nice, system, idle.
    std::string line = text;
    // Only the first line is parsed.
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) line.erase(end);
    const std::vector<std::string> fields = NRV::Text::split(line, ' ');
    uint64_t user = 0;
    uint64_t system = 0;
    uint64_t idle = 0;
    // Example: 'cpu  100 5 50 900' splits into 'cpu', '', '100', '5', '50' and '900', giving user
    // 100, system 50, idle 900 and userSystem 150. Field 3 is not read. Any mismatch returns false
    // and leaves the answer untouched.
    if (fields.size() < 6 || fields[0] != "cpu" || !fields[1].empty() || !parseCounter(fields[2], user) ||
        !parseCounter(fields[4], system) || !parseCounter(fields[5], idle)) {
        return false;
    }
    NRV_LOG_DEBUG("[SYSCTRL] getCPUStats %llu - user, %llu - system, %llu - idle",
                  static_cast<unsigned long long>(user), static_cast<unsigned long long>(system),
                  static_cast<unsigned long long>(idle));
    answer["user"] = Json::UInt64(user);
    answer["system"] = Json::UInt64(system);
    answer["idle"] = Json::UInt64(idle);
    answer["userSystem"] = Json::UInt64(user + system);
    return true;
}

void StatisticsController::parseMemoryTable(const std::string& text, Json::Value& answer) {
    const std::vector<std::string> lines = NRV::Text::split(text, '\n');
    // Row r reads text line r+1, skipping the header line, and at most three rows are filled.
    for (std::size_t row = 0; row < 3 && row + 1 < lines.size(); ++row) {
        Json::Value values(Json::objectValue);
        std::size_t column = 0;
        bool labelSkipped = false;
        for (const std::string& field : NRV::Text::split(lines[row + 1], ' ')) {
            const std::string value = NRV::Text::trim(field);
            if (value.empty()) continue;
            // The first non-empty word of a row is its label, such as 'Mem:'.
            if (!labelSkipped) {
                labelSkipped = true;
                continue;
            }
            // Words beyond the six columns are dropped. A shorter row, such as a swap row with
            // only three values, gives an object with just total, used and free. All values are
            // kept as strings.
            if (column >= sizeof(MEMORY_COLUMNS) / sizeof(MEMORY_COLUMNS[0])) break;
            values[MEMORY_COLUMNS[column++]] = value;
        }
        // A line without any word adds no member.
        if (labelSkipped) answer[MEMORY_ROWS[row]] = values;
    }
}

void StatisticsController::parseStorageLine(const std::string& text, Json::Value& answer) {
    const std::vector<std::string> fields = NRV::Text::split(NRV::Text::trim(text), ' ');
    uint64_t total = 0;
    uint64_t used = 0;
    uint64_t available = 0;
    // The row must have exactly six fields: file system, size, used, available, use percentage and
    // mount point. Example: '/dev/root 1000 400 600 40% /' gives total 1000, used 400, available
    // 600 and percents '40%'.
    if (fields.size() != 6 || !parseCounter(fields[1], total) || !parseCounter(fields[2], used) ||
        !parseCounter(fields[3], available)) {
        NRV_LOG_ERROR("[SYSCTRL] getStorageStat can not get storage statistic");
        // On failure the answer is replaced by an object holding only percents 'Unknown'. On
        // success the members are added to whatever the answer holds.
        answer = Json::Value(Json::objectValue);
        answer["percents"] = "Unknown";
        return;
    }
    NRV_LOG_DEBUG("[SYSCTRL] getStorageStat %llu - total, %llu - used, %llu - available",
                  static_cast<unsigned long long>(total), static_cast<unsigned long long>(used),
                  static_cast<unsigned long long>(available));
    answer["total"] = Json::UInt64(total);
    answer["used"] = Json::UInt64(used);
    answer["available"] = Json::UInt64(available);
    answer["percents"] = fields[4];
}

void StatisticsController::getCpuStats(Json::Value& answer, const std::string&, const Json::Value&) {
    // The summary line of the kernel's counters ("grep 'cpu ' /proc/stat").
    std::string content;
    if (NRV::System::readFile(NRV::Paths::map(PROC_STAT), content)) {
        std::size_t offset = 0;
        std::string line;
        // The first line that starts with 'cpu ' and parses wins. Per-core lines such as 'cpu0'
        // lack the blank and are skipped. Without a match the answer stays null and the failure is
        // logged.
        while (NRV::Text::getLine(content, offset, line)) {
            if (NRV::Text::startsWith(line, CPU_SUMMARY_PREFIX) && parseCpuSummary(line, answer)) return;
        }
    }
    NRV_LOG_ERROR("[SYSCTRL] getCPUStats can not read the processor counters");
}

void StatisticsController::getMemoryStats(Json::Value& answer, const std::string&, const Json::Value&) {
    std::string output;
    // The exit status is not checked. parseMemoryTable fills only the rows found in whatever was
    // printed.
    NRV::System::execute("free", {"-b", "-t"}, output);
    parseMemoryTable(output, answer);
}

void StatisticsController::getStorageStat(Json::Value& answer, const std::string&, const Json::Value&) {
    std::string output;
    // The command's status is not checked. Output that is not one six-field row gives the
    // 'Unknown' answer.
    NRV::System::runShell(STORAGE_COMMAND, output);
    parseStorageLine(output, answer);
}

void StatisticsController::getPackagesStats(Json::Value& answer, const std::string& subPath,
                                            const Json::Value& request) {
    std::string error;
    // The packages API fills the answer. A failure becomes a 400 error with the API's message.
    if (!PackagesApi::instance().list(subPath, request, answer, error)) response.setError(error, 400);
}

void StatisticsController::getDockerStats(Json::Value& answer, const std::string& subPath,
                                          const Json::Value& request) {
    // A sub-path that is no plain resource path is treated as none: it never
    // reaches the Engine.
    if (!DockerApi::isPlainResourcePath(subPath)) {
        response.setError(DOCKER_UNKNOWN_ACTION, 400);
        return;
    }
    std::string error;
    if (!DockerApi::instance().get(subPath, request, answer, error)) response.setError(error, 400);
}

}  // namespace GWX
}  // namespace NRV
