#pragma once
// The alert settings: which device events the alert daemon watches, how each
// watch is tuned, and to whom each event is reported. One object collection
// "alert" with the recipient groups ("groups") and one record per alert event
// type ("alerts"); every one of the fourteen types must be present.
//
// The record checks are free functions because the alert controller runs them
// on a single record sent in a PUT, and the notification event groups share
// the recipient group check.
#include <string>
#include <vector>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Alert : public Model {
public:
    // Over the stored collection.
    Alert();
    // Over the given data.
    explicit Alert(const Json::Value& data);
    ~Alert() override;

    // The fourteen alert event types, in the order their presence is checked.
    static const std::vector<std::string>& eventTypes();

protected:
    bool doValidate() override;
};

// True when `record` passes the common alert event check and the check of its
// type. With `report` set a failure replaces `error` with the message of the
// first failing rule; without it `error` is left alone.
bool validateAlertEvent(const Json::Value& record, std::string& error, bool report);

// True when `group` is a valid recipient group {"name", "phones", "emails"}.
bool validateRecipientGroup(const Json::Value& group, std::string& error, bool report);

// True when every element of `entries` is an object whose `nameKey` and
// `valueKey` members are both strings.
bool validateNamedEntries(const Json::Value& entries, const std::string& nameKey, const std::string& valueKey,
                          std::string& error, bool report);

}  // namespace GWX
}  // namespace NRV
