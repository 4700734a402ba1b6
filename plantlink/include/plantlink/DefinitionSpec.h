#pragma once
// A parsed sensor definition: its JSON document and the path of its decoder
// script on disk (empty when it has none).
#include <json/value.h>
#include <string>

namespace NRV {
namespace SCADA {

class DefinitionSpec {
public:
    DefinitionSpec();
    DefinitionSpec(const Json::Value& document, const std::string& decoderPath);

    Json::Value document;
    std::string decoderPath;
};

}  // namespace SCADA
}  // namespace NRV
