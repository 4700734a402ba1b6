#pragma once
// The managed sensors: which device (id) of which data source (src) is a
// sensor of which definition, read from the map file named in Env, and the
// way from a managed device to its decoder and measured properties.
// Lookups compare src and id byte for byte: callers pass ids in lower case.
// One thread at a time.
#include <plantlink/SensorDefinitions.h>

#include <string>
#include <unordered_map>

namespace NRV {
namespace SCADA {

class SensorMap {
public:
    SensorMap();
    ~SensorMap();
    SensorMap(const SensorMap&) = delete;
    SensorMap& operator=(const SensorMap&) = delete;

    bool isFileExists();
    // Adds the file's entries (the first of duplicate keys wins, earlier
    // loads included); true when the file read as an array.
    bool Load();
    bool isSensorPresent(const std::string& src, const std::string& id) const;
    bool getSensorDefinitionName(const std::string& src, const std::string& id, std::string* name) const;
    const Json::Value& getMeasurement(const std::string& src, const std::string& id, const std::string& property,
                                      std::string* error);
    bool getDecoderPath(const std::string& src, const std::string& id, std::string* path);

private:
    SensorDefinitions m_definitions;
    std::unordered_map<std::string, std::string> m_table;  // src@id -> src/sensor
};

}  // namespace SCADA
}  // namespace NRV
