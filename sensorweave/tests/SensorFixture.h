#pragma once
// Managed sensors in the private root: the sensor map and, per sensor, a
// definition with its decoder in the default storage.
#include <string>
#include <vector>

#include <plantlink/Conf.h>
#include <plantlink/SensorMap.h>

#include "TestRoot.h"

struct TestSensor {
    std::string eui;      // lower case
    std::string name;     // definition base name
    std::string decoder;  // script text
};

inline void layOutSensors(const std::vector<TestSensor>& sensors) {
    std::string map = "[";
    for (const auto& sensor : sensors) {
        const std::string folder = NRV::SCADA::Conf::DFN_STORAGE_DEFAULT_DIR + "/lora/test";
        NRV::Testing::writeBoardFile(folder + "/" + sensor.name + ".json",
                                     R"({"properties":{"value":{}},"decoder":")" + sensor.name + R"(.js"})");
        NRV::Testing::writeBoardFile(folder + "/" + sensor.name + ".js", sensor.decoder);
        if (map.size() > 1)
            map += ",";
        map += R"({"id":")" + sensor.eui + R"(","src":"lora","sensor":"test/)" + sensor.name + R"("})";
    }
    NRV::Testing::writeBoardFile(NRV::SCADA::Conf::SENSOR_MAP_FILE, map + "]");
}
