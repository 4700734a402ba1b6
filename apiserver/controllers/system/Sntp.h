#pragma once
// The time synchronisation settings (collection "sntp"): whether the board
// follows network time servers, which ones, how often, and its time zone,
// which must be one of the zones the board knows.
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Sntp : public Model {
public:
    Sntp();
    ~Sntp() override;

protected:
    bool doValidate() override;
};

// The zones the board knows, one per line of /var/run/config/timezones, in
// file order. The file is made by list-timezones when it is missing; it is
// read again on every call.
Json::Value readTimeZones();

// The text a scalar stands for ("" for null, "true"/"false", the decimal
// digits of a number); false for arrays and objects, which have none.
bool scalarText(const Json::Value& value, std::string& text);

}  // namespace GWX
}  // namespace NRV
