/*
 * Reads and writes whole JSON files at board paths, which are mapped through Paths::map before any
 * file access. Reading loads the text, parses it strictly, then picks the requested node with
 * findJsonNode and a null query. Writing probes a temporary file beside the target, fills it with
 * a synced write and renames it over the target. Log lines show the unmapped board path and its
 * ".tmp" name.
 */
#include "core/JsonFile.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "core/JsonPath.h"
#include "nrv/StrictJson.h"

namespace NRV {
namespace API {

bool readJsonFile(const std::string& path, Json::Value& value, const std::string& jsonPath) {
    std::string content;
    if (!System::readFile(Paths::map(path), content)) {
        NRV_LOG_WARNING("%s", ("[DATABASE] Unable to load file. '" + path + "' not found\n").c_str());
        value = Json::Value();
        return false;
    }
    Json::Value document;
    std::string errors;
    if (!parseStrictJson(content, document, errors)) {
        NRV_LOG_WARNING("[DATABASE] Error loading from file [%s] json path [%s] error [%s]", path.c_str(),
                        jsonPath.c_str(), errors.c_str());
        // Never hand back half a document.
        value = Json::Value();
        return false;
    }
    // A node that does not exist still counts as success: `value` becomes null and true is
    // returned, unlike a read or parse failure.
    const Json::Value* node = findJsonNode(document, Json::Value::nullSingleton(), jsonPath);
    if (node == &document) value = std::move(document);  // the whole document: no copy
    else value = node != nullptr ? *node : Json::Value();
    return true;
}

bool writeJsonFile(const std::string& path, const Json::Value& value, unsigned mode) {
    const std::string target = Paths::map(path);
    const std::string temporary = target + ".tmp";
    const std::string temporaryName = path + ".tmp";
    // Opening the temporary file first tells an unwritable place apart from
    // a failure while writing.
    const int probe = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (probe < 0) {
        NRV_LOG_WARNING("[JSONDB] Unable to open file [%s].  Save to file failed.", temporaryName.c_str());
        return false;
    }
    ::close(probe);
    // The probe created the file with mode 0600 and closed it at once; this synced write puts in
    // the styled text and passes `mode` along.
    if (!System::writeFileSynced(temporary, value.toStyledString(), mode)) {
        NRV_LOG_WARNING("[JSONDB] Unable to write to file [%s].  Save to file failed.", temporaryName.c_str());
        // A temporary file that is already gone (ENOENT) is not reported; only other unlink
        // failures are logged.
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
            NRV_LOG_WARNING("[JSONDB] Unable to remove file [%s].  Save to file failed.", temporaryName.c_str());
        }
        return false;
    }
    // The whole new text stays in the temporary file, so nothing written is lost.
    if (!System::renameSynced(temporary, target)) {
        NRV_LOG_WARNING("[JSONDB] Unable to rename file [%s] to [%s].  Save to file failed.", temporaryName.c_str(),
                        path.c_str());
        return false;
    }
    return true;
}

}  // namespace API
}  // namespace NRV
