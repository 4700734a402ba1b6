#pragma once
// Settings of the board's SNMP agent (collection "snmp"): the users and
// managers allowed to read, the trap receivers and the trap engine ID. The
// model also holds the unit's SNMP identity (OIDs, engine-ID prefix, MIB
// archive), filled once at start-up for the platform kind.
#include <string>
#include <vector>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Snmp : public Model {
public:
    // The unit's SNMP identity; empty until prepareOidTable fills it.
    struct Identity {
        Json::Value oids;
        std::string engineIdPrefix;
        std::string mibFile;
    };

    Snmp();
    // Starts from `data` instead of the stored collection.
    explicit Snmp(const Json::Value& data);
    ~Snmp() override;

    unsigned getSupportedVersion() const override;
    bool doValidate() override;

    // Fills the identity table, then completes the engine IDs of the data.
    void prepareDefaults();
    static void prepareOidTable(Identity& identity);
    // Generates "traps"."engineIdDefault" when empty and copies it into an
    // empty "traps"."engineId"; nothing is saved.
    void prepareEngineIdDefault();

    static const Json::Value& getOidTable();
    static const std::string& getEngineIdPrefix();
    static std::string getMibFile();
    // The test trap OID; its id through `testId`.
    static std::string getTestTrapOid(std::string& testId);

    // The `snmptrap` arguments (program name excluded) of a test trap to the
    // receiver the request's "label" names; false with `error` otherwise.
    // `display` is the same command for the log, secrets masked.
    bool composeTestTrapCommand(const Json::Value& request, std::string& error, std::vector<std::string>& arguments,
                                std::string& display) const;

    void setError(const std::string& text, int32_t code = 400);

private:
    bool doValidateServer(const Json::Value& server);
    bool doValidateServerUsersLimits(const Json::Value& server);
    bool doValidateServerUsers(const Json::Value& users);
    bool doValidateServerUser(const Json::Value& user);
    bool doValidateServerAllowedAddresses(const Json::Value& addresses);
    bool doValidateTraps(const Json::Value& traps);
    bool doValidateTrapsReceiversLimit(const Json::Value& traps);
    bool doValidateTrapsReceivers(const Json::Value& receivers);
    bool doValidateTrapsReceiver(const Json::Value& receiver);
    bool validateEngineId(const Json::Value& traps);
    // The complaint about one user or receiver, empty when it is valid.
    std::string doValidateSnmpUser(const Json::Value& user, bool receiverMode);

    static Identity& identity();
};

}  // namespace GWX
}  // namespace NRV
