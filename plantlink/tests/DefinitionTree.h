#pragma once
// Definition trees for the tests: the library's directories in Env point at
// fresh board folders of the private root, and definitions are written into
// them with or without a decoder script.
#include <plantlink/Env.h>

#include <nrv/Paths.h>

#include <gtest/gtest.h>

#include <string>

#include "TestRoot.h"

namespace PlantLinkTesting {

const char* const DEFAULT_DIR = "/etc/scada/sensors";
const char* const CUSTOM_DIR = "/var/config/scada/sensors";
const char* const STAGING_DIR = "/var/run/scada/sensors/staging";
const char* const SOURCE_DIR = "/tmp/upload";
const char* const MAP_FILE = "/var/config/scada/sensors_map.json";

// A valid definition with one measured property; `decoder` names the
// script beside it (none when empty).
inline std::string definitionJson(const std::string& decoder = "") {
    std::string json = R"({"properties": {"temperature": {"unit": "C"}, "count": 3})";
    if (!decoder.empty()) json += R"(, "decoder": ")" + decoder + "\"";
    return json + "}";
}

// Writes <storage>/<name>.json and, when `decoder` is given, the script of
// that name beside it.
inline void writeDefinition(const std::string& storage, const std::string& name, const std::string& json,
                            const std::string& decoder = "") {
    NRV::Testing::writeBoardFile(storage + "/" + name + ".json", json);
    if (!decoder.empty()) {
        const std::string directory = (storage + "/" + name).substr(0, (storage + "/" + name).rfind('/'));
        NRV::Testing::writeBoardFile(directory + "/" + decoder, "function decode() {}\n");
    }
}

inline bool exists(const std::string& boardPath) { return NRV::Testing::readBoardFile(boardPath) != ""; }

class DefinitionTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* directory : {DEFAULT_DIR, CUSTOM_DIR, STAGING_DIR, SOURCE_DIR}) {
            NRV::Testing::removeBoardPath(directory);
            NRV::Paths::makeDirectories(NRV::Paths::map(directory));
        }
        NRV::Testing::removeBoardPath(MAP_FILE);
        NRV::SCADA::Conf& conf = NRV::SCADA::Env::inst().conf();
        conf.setDfnDefaultDir(DEFAULT_DIR);
        conf.setDfnCustomDir(CUSTOM_DIR);
        conf.setDfnStagingDir(STAGING_DIR);
        conf.setSensorMapFile(MAP_FILE);
    }
};

}  // namespace PlantLinkTesting
