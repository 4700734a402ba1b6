#pragma once
// What the IPsec and GRE tunnel controllers share: the listing that shows a
// default check period, and the frame of their migrations (the delta layer's
// tunnels converted one by one, checked, and the valid ones stored).
#include <functional>
#include <string>

#include <json/json.h>

#include "core/Database.h"
#include "core/Model.h"
#include "session/Response.h"

namespace NRV {
namespace GWX {

namespace TunnelCommon {

// The node at `path` with "checkPeriod" filled in (in the answer only) for
// every tunnel that lacks it when `path` names the whole list; 404 "<kind> [<path>] data
// not found" when there is none. Elements are logged at debug level with
// their secrets masked.
bool list(NRV::API::Database& database, const std::string& path, unsigned defaultCheckPeriod,
          const std::string& logTag, const std::string& kind, NRV::API::Response& response);

// Runs a tunnel migration for the model (null: none of that name). Every
// element of the delta layer's collection is loaded into the model, handed to
// `convert`, checked by the model and kept when valid; the result replaces
// the destination's collection. `tag` starts every log line ("[IPSECCNTR]").
bool migrate(const std::string& controllerName, const std::string& modelName, NRV::API::Model* model,
             const std::string& tag, Json::Value& destination, const Json::Value& delta,
             const std::function<void(Json::Value& element)>& convert);

}  // namespace TunnelCommon

}  // namespace GWX
}  // namespace NRV
