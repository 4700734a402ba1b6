#pragma once
// The package manager as the API sees it: the board's `pkg-mngmnt` tool
// (status, list, remove, install). Stateless; one process-wide instance.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class PackagesApi {
public:
    static PackagesApi& instance();

    // True while the package manager is busy ("pkg-mngmnt status" fails).
    bool status();

    // Fills `answer` with one {"name", "version", "size"} per output line of
    // "pkg-mngmnt list" that has at least three " - " separated fields and
    // answers true. When the tool fails, answers false and leaves `answer`
    // and `error` as they were. The sub-path and the request are not used.
    bool list(const std::string& subPath, const Json::Value& request, Json::Value& answer, std::string& error);

    // Removes the package `name`; `message` tells the outcome for the caller.
    bool remove(const std::string& name, std::string& message);

    // Starts installing the uploaded file at the board path `path`: the file
    // is renamed to its name + ".apicreated" in a folder of its own in the
    // upload folder and handed to the tool in the background; the folder
    // goes when the tool ends. True when the install was started.
    bool install(const std::string& path, std::string& message);

    // The package array of one list output (lines with fewer fields skipped).
    static Json::Value parseList(const std::string& output);

private:
    PackagesApi() = default;
};

}  // namespace GWX
}  // namespace NRV
