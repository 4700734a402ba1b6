#pragma once
// Reading and safely writing whole JSON files. Paths are board paths; both
// functions open them through NRV::Paths::map.
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {

// Reads the file strictly (no comments, an object or array root, no duplicate
// keys, nothing after the root) and hands back the node `jsonPath` names in
// it ("" for the whole document; null when that node does not exist). False
// when the file cannot be read or parsed; `value` is then null.
bool readJsonFile(const std::string& path, Json::Value& value, const std::string& jsonPath);

// Replaces the file with the styled text of `value`: written to "<path>.tmp",
// flushed to the device and renamed over the target, so a failure or a power
// cut leaves either the old or the new file. When the rename fails, the new
// text stays in "<path>.tmp". The file gets `mode` whatever the umask; the
// default keeps it private, as these documents hold secrets.
bool writeJsonFile(const std::string& path, const Json::Value& value, unsigned mode = 0600);

}  // namespace API
}  // namespace NRV
