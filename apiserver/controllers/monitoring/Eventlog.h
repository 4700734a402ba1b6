#pragma once
// Model "eventlog": the event log's severity level and the remote syslog
// targets it forwards to.
//   {"severityLevel": "WARNING",
//    "remote": [{"alias", "host", "port", "severityLevel", "description"}]}
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Eventlog : public Model {
public:
    // Over the stored collection.
    Eventlog();
    // Over the given data.
    explicit Eventlog(const Json::Value& data);

protected:
    bool doValidate() override;

private:
    bool validateRemote(const Json::Value& target, Json::ArrayIndex index);
};

}  // namespace GWX
}  // namespace NRV
