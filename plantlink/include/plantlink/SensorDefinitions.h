#pragma once
// Sensor definitions by name, looked up in the storages configured in Env
// (custom before default for STORAGE_ALL) and cached for the life of the
// object. References and pointers handed out point into the cache.
// One thread at a time.
#include <json/value.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace NRV {
namespace SCADA {

enum STORAGE_TYPE { STORAGE_DEFAULT = 0, STORAGE_CUSTOM = 1, STORAGE_ALL = 2 };

class SensorDefinitions {
public:
    static const std::string JSON_PROPERTIES_SECTION;  // "properties"

    struct DefinitionInfo {
        Json::Value document;
        std::string decoderPath;
        STORAGE_TYPE storage;
    };

    explicit SensorDefinitions(STORAGE_TYPE storage);
    ~SensorDefinitions();
    SensorDefinitions(const SensorDefinitions&) = delete;
    SensorDefinitions& operator=(const SensorDefinitions&) = delete;

    // Adds the definition names of the object's storages.
    void findNames(std::set<std::string>* names) const;
    // Reads the definition into the cache. A definition that the first
    // storage holding the name cannot read is an error: later storages
    // are not tried.
    bool loadDefinition(const std::string& name, std::string* error);
    // The cached record, loaded on first use; null when it cannot be loaded.
    const DefinitionInfo* getDefinitionInfo(const std::string& name, std::string* error);
    // The definition document, or the shared null value.
    const Json::Value& getDefinition(const std::string& name, STORAGE_TYPE* storage, std::string* error);
    // The object of one measured property, or the shared null value.
    const Json::Value& getMeasurement(const std::string& name, const std::string& property, std::string* error);
    // True when the definition exists and has a decoder.
    bool getDecoderPath(const std::string& name, std::string* path);

private:
    STORAGE_TYPE m_storage;
    std::unordered_map<std::string, std::unique_ptr<DefinitionInfo>> m_cache;
};

}  // namespace SCADA
}  // namespace NRV
