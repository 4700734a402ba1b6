#pragma once
// Base of the controllers whose records name a recipient group of their own
// collection in "notifyGroup" (the alert settings and the notification event
// groups). A PUT edits one record, found by its type, or one recipient group,
// found by its index; a group's new name is carried into the records that
// named the old one in the same save, and removing a group clears the
// records' references to it.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class RecipientGroupController : public Controller {
public:
    // `recordsMember`: the array of records ("alerts"); `recordKey`: the
    // member that tells a record's type ("event").
    RecipientGroupController(const Builder& builder, const std::string& recordsMember, const std::string& recordKey);
    ~RecipientGroupController() override;

    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // Sets "notifyGroup" to `to` in every record of `records` whose
    // "notifyGroup" is `from`; how many changed.
    static unsigned renameReferences(Json::Value& records, const std::string& from, const std::string& to);

protected:
    // The check a record sent in a PUT must pass before it replaces the
    // stored one; false with the message. The base accepts any record.
    virtual bool checkRecord(const Json::Value& record, std::string& message);
    // Runs after an edited record was saved.
    virtual void onRecordSaved(const Json::Value& record);

private:
    bool editRecord(const Json::Value& data);
    bool editGroup(const std::string& path, const Json::Value& data);
    bool saveModel(NRV::API::Model& model);
    // The names of the recipient groups a DELETE of `path` takes away.
    Json::Value removedGroupNames(const std::string& path);

    std::string m_recordsMember;
    std::string m_recordKey;
};

}  // namespace GWX
}  // namespace NRV
