#pragma once
// The daemon's client of the management API's local socket and the small
// helpers the rest of the daemon shares. Nothing here throws: failures are
// a log line and a false result.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <json/json.h>

// GET `resource` ("/system", ...); true when the API answered with code 200,
// then `result` holds the answer's "result" member (else it is untouched).
bool apiGet(const std::string& resource, Json::Value* result);
// POST `body` to `resource`; true when the API answered with code 200.
bool apiPost(const std::string& resource, const Json::Value& body);

// Device commands; each logs its own failure text.
bool requestRestart();
bool requestDisableWans();
bool requestDisableUserFirewallRules();

// Strict JSON: one object or array, nothing after it, no comments.
bool parseJson(const std::string& text, Json::Value* value);
// One compact line (keys in order, no blanks) followed by "\n". Always true.
bool jsonToString(const Json::Value& value, std::string* text);
bool readJsonFile(const std::string& path, Json::Value* value);
// Styled JSON followed by "\n"; written to a temporary file, then renamed.
bool writeJsonFile(const std::string& path, const Json::Value& value);

std::vector<std::string> splitString(const std::string& text, char delimiter);
time_t nowSeconds();

struct ProcessMemory {
    // Grows by "<size>K\t<resident>K\t<program path>" per successful read.
    std::string line;
    uint32_t residentKiB = 0;
};
// Reads "/proc/<pid>/statm" and "cmdline". False (record untouched) for a
// process without memory (kernel threads) or one that is gone.
bool readProcessMemory(int pid, ProcessMemory* memory);
