/*
 * Loads the ordered list of entry-point names from the JSON manifest and checks it fully before
 * the stored list changes. contains answers membership by linear search. save writes the list out
 * as plain text lines, not as JSON.
 */
#include "core/ControllersManifest.h"

#include <algorithm>
#include <memory>

#include <json/json.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "core/JsonPath.h"
#include "nrv/DefaultJson.h"

namespace NRV {
namespace API {

const char* const ControllersManifest::KEY_CONTROLLERS = "controllers";

bool ControllersManifest::load(const std::string& path, std::string& error) {
    std::string content;
    if (!System::readFile(Paths::map(path), content)) {
        error = "Failed to open manifest file [" + path + "] for reading.";
        return false;
    }
    Json::Value document;
    std::string parseErrors;
    if (!NRV::parseJson(content, document, parseErrors)) {
        error = "Failed to parse manifest [" + path + "] file [" + parseErrors + "].";
        return false;
    }
    // A missing key and a value that is not an array get the same error.
    const Json::Value* controllers = findMember(document, KEY_CONTROLLERS);
    if (controllers == nullptr || !controllers->isArray()) {
        error = std::string("Wrong manifest format: [") + KEY_CONTROLLERS + "] section is not an array.";
        return false;
    }
    std::vector<std::string> entryPoints;
    for (const Json::Value& entry : *controllers) {
        if (!entry.isString()) {
            error = "Wrong manifest format: controller entry point is not string.";
            return false;
        }
        const std::string name = entry.asString();
        if (name.empty()) {
            error = "Wrong manifest format: controller entry point is empty.";
            return false;
        }
        // A linear search over the names accepted so far, by exact byte comparison; for example
        // ["lan", "lan"] fails on the second entry.
        if (std::find(entryPoints.begin(), entryPoints.end(), name) != entryPoints.end()) {
            error = "Wrong manifest format: duplicate entry point [" + name + "].";
            return false;
        }
        entryPoints.push_back(name);
    }
    // The list can be empty here only when the array had no entries, since every bad entry returns
    // earlier.
    if (entryPoints.empty()) {
        error = "Wrong manifest format: no entry points specified.";
        return false;
    }
    m_entryPoints.swap(entryPoints);
    return true;
}

bool ControllersManifest::contains(const std::string& entryPoint) const {
    return std::find(m_entryPoints.begin(), m_entryPoints.end(), entryPoint) != m_entryPoints.end();
}

void ControllersManifest::save(const std::string& path) const {
    std::string content;
    for (const std::string& entryPoint : m_entryPoints) content += entryPoint + "\n";
    // Mode 0644 lets the owner write and everyone read; the content is an empty string when the
    // list is empty.
    if (!System::writeFileAtomic(Paths::map(path), content, 0644))
        NRV_LOG_WARNING("Unable to open file [%s].  Save to file failed.", path.c_str());
}

}  // namespace API
}  // namespace NRV
