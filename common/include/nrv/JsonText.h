#pragma once
// JSON written as one line without white space: for shell lines, log lines,
// key=value files and datagrams.
#include <string>

#include <json/json.h>

namespace NRV {

std::string compactJson(const Json::Value& value);

}  // namespace NRV
