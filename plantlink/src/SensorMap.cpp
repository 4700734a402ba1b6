/*
 * Maps a sensor's source and identifier to the name of its sensor definition, and forwards
 * measurement and decoder lookups for that sensor to the definitions store. Load reads a JSON
 * array from the configured map file and fills m_table with keys "src@id" and values "src/sensor".
 * Entries that fail to parse, or that repeat a key already in the table, are logged and skipped
 * without failing the load. Every lookup builds the same "src@id" key, so nothing is found until
 * Load has run. getMeasurement and getDecoderPath first resolve the definition name through
 * getSensorDefinitionName and then ask m_definitions.
 */
#include <plantlink/Env.h>
#include <plantlink/SensorMap.h>
#include <plantlink/SensorMapEntry.h>

#include "ErrorText.h"

#include <nrv/DefaultJson.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include <json/reader.h>

#include <fstream>

namespace NRV {
namespace SCADA {

// The definitions store is opened with STORAGE_ALL, and every measurement and decoder lookup goes
// through it.
SensorMap::SensorMap() : m_definitions(STORAGE_ALL) {}

SensorMap::~SensorMap() = default;

// Only checks that the mapped path opens for reading; the content is not parsed, so Load can still
// fail afterwards.
bool SensorMap::isFileExists() {
    std::ifstream stream(Paths::map(Env::inst().conf().getSensorMapFile()));
    return stream.is_open();
}

// Returns false only when the file is unreadable, is not valid JSON, or is not an array. Nothing
// here clears m_table, so a second call keeps the earlier entries and reports their keys as
// duplicates.
bool SensorMap::Load() {
    const std::string path = Env::inst().conf().getSensorMapFile();
    std::string text;
    if (!System::readFile(Paths::map(path), text)) {
        NRV_LOG_ERROR("[MAP] Failed to open the managed sensors list [%s]", NRV::Text::forLog(path).c_str());
        return false;
    }
    Json::Value root;
    std::string parseErrors;
    if (!parseJson(text, root, parseErrors)) {
        NRV_LOG_ERROR("[MAP] Failed to parse the managed sensors list [%s]: %s",
                      NRV::Text::forLog(path).c_str(), NRV::Text::forLog(parseErrors).c_str());
        return false;
    }
    if (!root.isArray()) {
        NRV_LOG_ERROR("[MAP] Failed to parse the managed sensors list [%s]: json is not an array object",
                      NRV::Text::forLog(path).c_str());
        return false;
    }
    // Bad elements are skipped one by one, so an array whose elements are all invalid, or an empty
    // array, still loads and returns true.
    for (const Json::Value& element : root) {
        SensorMapEntry entry;
        std::string error;
        if (!entry.LoadJson(element, &error)) {
            NRV_LOG_WARNING("[MAP] Incorrect entry in the managed sensors list [%s]. %s", path.c_str(),
                            NRV::Text::forLog(error).c_str());
            continue;
        }
        // Example: src "lora", id "a1b2" and sensor "acme/th1" give the key "lora@a1b2" and the
        // value "lora/acme/th1". LoadJson refuses '@' in every field, so the key splits back into
        // the same src and id.
        const std::string key = entry.src + "@" + entry.id;
        const std::string value = entry.src + "/" + entry.sensor;
        // The first entry for a key wins and later ones are dropped.
        if (m_table.count(key) != 0) {
            NRV_LOG_WARNING("[MAP] Incorrect entry in the  [%s]: duplicate key id=[%s] src=[%s]. Skipping.",
                            path.c_str(), NRV::Text::forLog(entry.id).c_str(), NRV::Text::forLog(entry.src).c_str());
            continue;
        }
        NRV_LOG_TRACE("[MAP] Registered managed sensor: [%s] -> [%s]", NRV::Text::forLog(key).c_str(),
                      NRV::Text::forLog(value).c_str());
        m_table.emplace(key, value);
    }
    return true;
}

// The id is used exactly as given, while LoadJson lowercases and trims the stored ids, so callers
// must pass the same normalised form.
bool SensorMap::isSensorPresent(const std::string& src, const std::string& id) const {
    return m_table.count(src + "@" + id) != 0;
}

// name may be null to test presence only; on a miss it is left untouched.
bool SensorMap::getSensorDefinitionName(const std::string& src, const std::string& id, std::string* name) const {
    auto found = m_table.find(src + "@" + id);
    if (found == m_table.end()) return false;
    if (name != nullptr) *name = found->second;
    return true;
}

const Json::Value& SensorMap::getMeasurement(const std::string& src, const std::string& id,
                                             const std::string& property, std::string* error) {
    std::string name;
    if (!getSensorDefinitionName(src, id, &name)) {
        PlantLink::setErrorText(error, "Sensor [%s@%s] is not defined in the Managed Sensors list.", src.c_str(),
                                id.c_str());
        // The shared null value is returned by reference, so the caller's reference stays valid
        // after the call.
        return Json::Value::nullSingleton();
    }
    return m_definitions.getMeasurement(name, property, error);
}

// An unmapped sensor returns false without any error text, and path is left as it was.
bool SensorMap::getDecoderPath(const std::string& src, const std::string& id, std::string* path) {
    std::string name;
    if (!getSensorDefinitionName(src, id, &name)) return false;
    return m_definitions.getDecoderPath(name, path);
}

}  // namespace SCADA
}  // namespace NRV
