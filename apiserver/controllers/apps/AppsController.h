#pragma once
// The installed applications ("apps"): install, update, choose and remove
// through the application tool "/sbin/app.py", which runs detached and
// reports back through later requests. Every status the tool is expected to
// move through is written before the tool starts.
//
// Outside callers may send the request parameters "removeNow" (delete a
// record once its removal finished), "statusesNeedToBeCorrected" and
// "databaseNeedSave"; only their presence counts.
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

namespace AppsRequest {

inline const std::string REMOVE_NOW = "removeNow";
inline const std::string STATUSES_NEED_TO_BE_CORRECTED = "statusesNeedToBeCorrected";
inline const std::string DATABASE_NEED_SAVE = "databaseNeedSave";

}  // namespace AppsRequest

class AppsController : public Controller {
public:
    using Option = std::pair<std::string, std::string>;

    AppsController();
    ~AppsController() override;

    // The stored record of the app, or null. Leaves the read's answer in the
    // response: callers set the final answer afterwards.
    Json::Value getApp(const std::string& id);
    // The id from the data's "_id", else from the element selector of the
    // path (a stored "_id" or a decimal position). On failure the response
    // holds the "_id" check's answer.
    bool resolveAppId(const std::string& path, const Json::Value& data, std::string& id);
    static bool isAppInstalled(const std::string& id);
    static std::string getAppPath(const Json::Value& record);

    // The bookkeeping edits of this controller must not leave a clean
    // configuration marked as changed: keep the flag, restore it afterwards.
    void keepModifiedFlag();
    void restoreModifiedFlag();

    // Disabled records left in a passing status become "READY".
    void correctStatuses(const Json::Value& request);
    // Every other enabled record is released ("RUNNING" ones "STOPPING").
    void disableOtherApps(const std::string& id, const Json::Value& request);

    // Edits a record; a change of "enabled" chooses or releases the app.
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

    // One shell line of the tool: command word, the options (values quoted),
    // the flag " --activate" when asked, and " &".
    static std::string appScriptLine(const std::string& command, const std::vector<Option>& options,
                                     bool activate = false);

protected:
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool postEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preRemove(const std::string& path, const Json::Value& request) override;
    bool postRemove(const std::string& path, const Json::Value& request) override;
    bool isSupported(const std::string& path, const Json::Value& request) override;

    // Runs a tool line through the shell; its status tells only whether the
    // shell could start the detached tool.
    virtual int runCommand(const std::string& line);
    // The store host handed to the tool, from the app-store settings.
    virtual std::string getAppStoreHost();

private:
    bool installApp(const std::string& path, const Json::Value& data, const Json::Value& request);
    bool updateApp(const std::string& path, const Json::Value& data, const Json::Value& request);
    bool removeApp(const std::string& path, const Json::Value& request);
    // The stored record a removal names; false (with the answer set) when
    // the path names no stored element.
    bool findAppToRemove(const std::string& path, Json::Value& record);
    // Releases the chosen record before its removal; the development app
    // becomes the chosen one.
    void releaseBeforeRemoval(Json::Value& record, const Json::Value& request);
    void chooseApp(const std::string& id);
    static void saveDatabase();

    bool m_holdTaken = false;
    bool m_keptModified = false;
};

}  // namespace GWX
}  // namespace NRV
