/*
 * Writes a value as JSON on one line, with no indentation.
 */
#include "nrv/JsonText.h"

namespace NRV {

std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace NRV
