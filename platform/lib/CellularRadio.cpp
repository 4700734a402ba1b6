/*
 * Backs the cellular-radio interface with a fixed table of known models, each with its technology
 * class and short code. Both conversions and the factory look a model up by exact, case-sensitive
 * name in that table; an unknown model gives FAILURE or null and leaves the output untouched.
 */
#include "nrv/io/ICellularRadio.h"

#include <cstddef>

namespace NRV {
namespace IO {

namespace {

struct RadioModel {
    const char* model;
    const char* type;
    const char* shortCode;
};

// The radios the board family ships with.
const RadioModel MODELS[] = {
    {"LE910-SVG", "LTE", "KXD2"},    {"LE910-SV1", "LTE", "KXD3"},  {"LE910-NA1", "LTE", "PMB1"},
    {"LE910-NRV3", "LTE", "PMB3"},   {"LE910C4-NF", "LTE", "TZH1"}, {"LE910-NRV5", "LTE", "TZH5"},
    {"LE910-NRV5D", "LTE", "TZH5D"}, {"ME910-NRV9", "LTE", "W9K3"}, {"EG25", "LTE", "QDF2"},
    {"EG95", "LTE", "W9R2"},         {"CB610L", "LTE", "W9R4"},     {"LE866-NRV1", "LTE", "NVL1"},
    {"NRV-GSM1", "GSM", "NVG1"},     {"NRV-CDMA1", "CDMA", "NVC1"},
};

// A linear scan that returns the first entry with exactly the same name, or nullptr when there is
// none.
const RadioModel* findModel(const std::string& model) {
    for (const RadioModel& entry : MODELS) {
        if (model == entry.model) return &entry;
    }
    return nullptr;
}

// The radio object keeps only the model name and port it was made with, and getName returns that
// model name.
class CellularRadio : public ICellularRadio {
public:
    CellularRadio(const std::string& name, const std::string& port) : m_name(name), m_port(port) {}
    const std::string& getName() const override { return m_name; }
    const std::string& getPort() const override { return m_port; }

private:
    const std::string m_name;
    const std::string m_port;
};

}  // namespace

int ICellularRadio::convertModelToType(const std::string& model, std::string& type) {
    const RadioModel* entry = findModel(model);
    if (entry == nullptr) return FAILURE;
    type = entry->type;
    return SUCCESS;
}

int ICellularRadio::convertModelToNrvShortCode(const std::string& model, std::string& code, ICellularRadio* radio) {
    const RadioModel* entry = findModel(model);
    // A radio that is passed in must report the model asked about: a radio made as "EG25" asked
    // about "EG95" fails even though both models are known.
    if (entry == nullptr || (radio != nullptr && radio->getName() != model)) return FAILURE;
    code = entry->shortCode;
    return SUCCESS;
}

// A new object, owned by the caller, is made only for a known model, so every radio from here
// passes the name check above for its own model.
ICellularRadio* CellularRadioFactory::create(const std::string& model, const std::string& port) {
    if (findModel(model) == nullptr) return nullptr;
    return new CellularRadio(model, port);
}

}  // namespace IO
}  // namespace NRV
