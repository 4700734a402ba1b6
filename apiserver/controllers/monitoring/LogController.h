#pragma once
// Entry point "log": read-only access to the device's logs. GET log lists
// the log names, GET log/<name> answers one log (some are first produced by
// a command), log/download builds a zip archive of the logs with the
// firewall, IPsec and system state, and log/diagCellDownload has the
// cellular radio's diagnostics archive made; both downloads are offered
// in a folder of their own under /tmp/ for ten seconds. Every change is refused.
#include <string>

#include <json/json.h>

#include "core/Downloads.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class LogController : public Controller {
public:
    LogController();
    ~LogController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The file's lines, each followed by a line feed; "" when it cannot be
    // opened. `path` is a board path.
    static std::string readLogFile(const std::string& path);
    // Builds the log archive and leaves it as `archivePath` (a board path).
    void buildLogArchive(const std::string& archivePath, const Json::Value& request);

private:
    // The answer for one log of the name table.
    Json::Value readNamedLog(const std::string& name, const std::string& file);
    void offerLogArchive(const Json::Value& request);
    void offerCellularDiagnostics();
    // The archive's steps in the folder `work` that this process made for it.
    void buildLogArchiveIn(const std::string& work, const std::string& archivePath, const Json::Value& request);
    // Success with the envelope members that make the request layer
    // redirect to the download.
    void offerDownload(const API::DownloadPlace& place);
};

}  // namespace GWX
}  // namespace NRV
