#pragma once
// The logging settings (collection "syslog"): the remote syslog server and
// its transport, the log level, output to a file, and how long and how much
// link data history is kept. Every member is required; data version 3 (the
// event log's members moved to "eventlog").
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Syslog : public Model {
public:
    static const unsigned DATA_VERSION = 3;

    // Over the stored collection.
    Syslog();
    // Over the given data.
    explicit Syslog(const Json::Value& data);
    ~Syslog() override;

    unsigned getSupportedVersion() const override;
    // The member is a text that reads "local" in any letter case.
    bool isLocal(const std::string& key) const;

protected:
    bool doValidate() override;

private:
    // The member is an unsigned number within [minimum, maximum]; else the
    // range text (which replaces what the validator wrote).
    bool checkRange(const std::string& key, unsigned minimum, unsigned maximum);
};

}  // namespace GWX
}  // namespace NRV
