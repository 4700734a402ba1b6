#pragma once
// Entry point "snmp": the SNMP agent settings, the unit's OIDs, the MIB
// archive for download, a test trap to one receiver, and the agent restart.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class SnmpController : public Controller {
public:
    SnmpController();
    ~SnmpController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

    // The community a migrated v1/v2c user or receiver gets when the old
    // settings had none (the API server's option, "vireon" by default).
    static void setFallbackCommunity(const std::string& community);
    static const std::string& getFallbackCommunity();

    // A copy of SNMP settings (either layout) with every secret masked, for
    // the log.
    static Json::Value maskSecrets(const Json::Value& settings);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preRemove(const std::string& path, const Json::Value& request) override;
    bool doApplyNow() override;

private:
    bool checkApiVersion(const Json::Value& data);
    bool getOids();
    bool doGetMibDownload();
    bool doAddSendTestTrap(const Json::Value& data);
    bool doMigrateV1toV2(Json::Value& base, const Json::Value& delta);
    bool validateCandidate(const Json::Value& candidate, std::string& error);
};

}  // namespace GWX
}  // namespace NRV
