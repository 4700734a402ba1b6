#pragma once
// The package manager as the API sees it: the installed packages that
// `pkg-mngmnt list` reports. Stateless; one process-wide instance.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class PackagesApi {
public:
    static PackagesApi& instance();

    // Fills `answer` with one {"name", "version", "size"} per output line of
    // "pkg-mngmnt list" that has at least three " - " separated fields and
    // answers true. When the tool fails, answers false and leaves `answer`
    // and `error` as they were. The sub-path and the request are not used.
    bool list(const std::string& subPath, const Json::Value& request, Json::Value& answer, std::string& error);

    // The package array of one list output (lines with fewer fields skipped).
    static Json::Value parseList(const std::string& output);

private:
    PackagesApi() = default;
};

}  // namespace GWX
}  // namespace NRV
