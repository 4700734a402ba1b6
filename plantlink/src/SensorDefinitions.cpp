/*
 * Looks up sensor definitions by name in the storage directories chosen at construction and caches
 * each one found. For all storage the custom directory is searched before the default one, so a
 * custom definition hides a default one of the same name. Documents are held behind unique
 * pointers in m_cache, so the references handed out do not move when more entries are added.
 * Lookups that fail are not cached and are tried again on the next call.
 */
#include <plantlink/DefinitionsStorage.h>
#include <plantlink/Env.h>
#include <plantlink/SensorDefinitions.h>

#include "ErrorText.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include <vector>

namespace NRV {
namespace SCADA {

using PlantLink::setErrorText;

const std::string SensorDefinitions::JSON_PROPERTIES_SECTION = "properties";

namespace {

// The directories to search, read from Env at each call.
std::vector<std::string> directoriesOf(STORAGE_TYPE storage) {
    const Conf& conf = Env::inst().conf();
    switch (storage) {
        case STORAGE_DEFAULT: return {conf.getDfnDefaultDir()};
        case STORAGE_CUSTOM: return {conf.getDfnCustomDir()};
        case STORAGE_ALL: break;
    }
    return {conf.getDfnCustomDir(), conf.getDfnDefaultDir()};
}

}  // namespace

SensorDefinitions::SensorDefinitions(STORAGE_TYPE storage) : m_storage(storage) {}

SensorDefinitions::~SensorDefinitions() = default;

void SensorDefinitions::findNames(std::set<std::string>* names) const {
    if (names == nullptr) return;
    for (const std::string& directory : directoriesOf(m_storage)) {
        // Names from several directories merge into one set, so a name found in both appears once.
        if (!directory.empty()) DefinitionsStorage(directory).findNames(names);
    }
}

bool SensorDefinitions::loadDefinition(const std::string& name, std::string* error) {
    for (const std::string& directory : directoriesOf(m_storage)) {
        if (directory.empty()) continue;
        const DefinitionsStorage storage(directory);
        std::set<std::string> names;
        storage.findNames(&names);
        // Only the first directory that lists the name is used; if that file is invalid, a default
        // copy of the same name is not tried.
        if (names.count(name) == 0) continue;

        DefinitionSpec spec;
        std::string text;
        if (!storage.getSpec(name, &spec, &text)) {
            NRV_LOG_WARNING("[DFN] %s", NRV::Text::forLog(text).c_str());
            if (error != nullptr) *error = text;
            return false;
        }
        // The storage kind is decided by comparing the directory text with the configured custom
        // directory.
        const bool custom = directory == Env::inst().conf().getDfnCustomDir();
        NRV_LOG_TRACE("[DFN] Loaded [%s] sensor definition from the %s storage [%s]", NRV::Text::forLog(name).c_str(),
                      custom ? "custom" : "default", NRV::Text::forLog(directory).c_str());
        std::unique_ptr<DefinitionInfo>& slot = m_cache[name];
        // An existing entry is kept, so loading again does not replace the cached document.
        if (!slot) {
            slot.reset(new DefinitionInfo{spec.document, spec.decoderPath, custom ? STORAGE_CUSTOM : STORAGE_DEFAULT});
        }
        return true;
    }
    setErrorText(error, "Sensor definition [%s] not found.", name.c_str());
    return false;
}

const SensorDefinitions::DefinitionInfo* SensorDefinitions::getDefinitionInfo(const std::string& name,
                                                                              std::string* error) {
    auto cached = m_cache.find(name);
    if (cached != m_cache.end()) return cached->second.get();
    if (!loadDefinition(name, error)) return nullptr;
    // loadDefinition has just filled this entry on success, so the lookup finds it rather than
    // creating an empty one.
    return m_cache[name].get();
}

const Json::Value& SensorDefinitions::getDefinition(const std::string& name, STORAGE_TYPE* storage,
                                                    std::string* error) {
    const DefinitionInfo* info = getDefinitionInfo(name, error);
    // An unknown name gives the shared null value and leaves *storage unchanged.
    if (info == nullptr) return Json::Value::nullSingleton();
    if (storage != nullptr) *storage = info->storage;
    return info->document;
}

const Json::Value& SensorDefinitions::getMeasurement(const std::string& name, const std::string& property,
                                                     std::string* error) {
    const Json::Value& document = getDefinition(name, nullptr, error);
    if (document.isNull()) {
        NRV_LOG_WARNING("[DFN] Sensor definition [%s] not found.", NRV::Text::forLog(name).c_str());
        return Json::Value::nullSingleton();
    }
    // find adds no members and both levels must be objects: with "properties": {"temp": {...}},
    // property "temp" returns the inner object.
    const Json::Value* properties = document.find(JSON_PROPERTIES_SECTION.data(),
                                                  JSON_PROPERTIES_SECTION.data() + JSON_PROPERTIES_SECTION.size());
    if (properties != nullptr && properties->isObject()) {
        const Json::Value* measurement = properties->find(property.data(), property.data() + property.size());
        if (measurement != nullptr && measurement->isObject()) return *measurement;
    }
    setErrorText(error, "Sensor definition [%s] does not contain [%s] property.", name.c_str(), property.c_str());
    NRV_LOG_WARNING("[DFN] Sensor definition [%s] does not contain [%s] property.", NRV::Text::forLog(name).c_str(),
                    NRV::Text::forLog(property).c_str());
    return Json::Value::nullSingleton();
}

bool SensorDefinitions::getDecoderPath(const std::string& name, std::string* path) {
    const DefinitionInfo* info = getDefinitionInfo(name, nullptr);
    // Returns false both for an unknown name and for a definition without a decoder, and produces
    // no error text.
    if (info == nullptr || info->decoderPath.empty()) return false;
    if (path != nullptr) *path = info->decoderPath;
    return true;
}

}  // namespace SCADA
}  // namespace NRV
