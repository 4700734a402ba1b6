/*
 * Pairs a sensor definition's parsed JSON with the path of its decoder file, which is empty when
 * there is none.
 */
#include <plantlink/DefinitionSpec.h>

namespace NRV {
namespace SCADA {

DefinitionSpec::DefinitionSpec() = default;

DefinitionSpec::DefinitionSpec(const Json::Value& document, const std::string& decoderPath)
    : document(document), decoderPath(decoderPath) {}

}  // namespace SCADA
}  // namespace NRV
