#include <plantlink/DefinitionsStorage.h>
#include <plantlink/FsNode.h>

#include "ErrorText.h"
#include "PathPrefix.h"

#include <nrv/DefaultJson.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include <json/reader.h>
#include <json/writer.h>

#include <vector>

namespace NRV {
namespace SCADA {

using PlantLink::setErrorText;

const std::string DefinitionsStorage::JSON_PROPERTIES_SECTION = "properties";
const std::string DefinitionsStorage::JSON_DECODER_SECTION = "decoder";

namespace {

const char* const NOT_FOUND = "Sensor definition [%s] not found.";

// The directory part of a path: up to its last "/" or "\".
std::string directoryOf(const std::string& path) {
    // "/d/lora/acme/t1.json" gives "/d/lora/acme"; a path with no separator gives an empty string.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A name stays below the storage: no empty, "." or ".." element.
bool isPlainName(const std::string& name) {
    // Backslashes count as separators too, so lora\..\x is refused just like "lora/../x".
    for (const std::string& element : Text::split(Text::replace(name, "\\", "/"), '/')) {
        if (element.empty() || element == "." || element == "..") return false;
    }
    return true;
}

}  // namespace

DefinitionsStorage::DefinitionsStorage(const std::string& directory) : m_directory(Paths::map(directory)) {}

void DefinitionsStorage::findNames(std::set<std::string>* names) const {
    if (names == nullptr) return;
    std::vector<std::string> sources;
    FsNode(m_directory).list(&sources, "*", FsNode::MODE_DIR);
    for (const std::string& source : sources) {
        std::vector<std::string> groups;
        FsNode(m_directory + "/" + source).list(&groups, "*", FsNode::MODE_DIR);
        for (const std::string& group : groups) {
            std::vector<std::string> files;
            FsNode(m_directory + "/" + source + "/" + group).list(&files, "*.json", FsNode::MODE_FILE);
            for (const std::string& file : files) {
                // Only JSON files exactly three levels down are named: "<dir>/lora/acme/t1.json"
                // becomes "lora/acme/t1" once the five characters of ".json" are cut off.
                names->insert(source + "/" + group + "/" + file.substr(0, file.size() - 5));
            }
        }
    }
}

bool DefinitionsStorage::getSpec(const std::string& name, DefinitionSpec* spec, std::string* error) const {
    // Cleared first, so the caller sees an empty spec after any of the early failures.
    if (spec != nullptr) *spec = DefinitionSpec();
    const std::string file = m_directory + "/" + name + ".json";
    std::string text;
    if (m_directory.empty() || !isPlainName(name) || !System::readFile(file, text)) {
        setErrorText(error, NOT_FOUND, name.c_str());
        return false;
    }
    Json::Value root;
    std::string parseErrors;
    // The top level must be a JSON object; an array or a scalar counts as bad syntax.
    if (!parseJson(text, root, parseErrors) || !root.isObject()) {
        setErrorText(error, "Invalid syntax of the sensor definition [%s].", name.c_str());
        return false;
    }

    std::string decoderPath;
    const Json::Value& decoder = root[JSON_DECODER_SECTION];
    // A missing, non-string or blank decoder entry means there is no decoder, which is not an
    // error.
    if (decoder.isString()) {
        const std::string value = Text::trim(decoder.asString());
        if (!value.empty()) {
            if (value.find("../") != std::string::npos) {
                setErrorText(error, "Invalid sensor definition [%s]: bad decoder path [%s].", name.c_str(),
                             value.c_str());
                return false;
            }
            // Resolved beside the definition file, so "t1-decoder" in "/d/lora/acme/t1.json"
            // becomes "/d/lora/acme/t1-decoder".
            decoderPath = directoryOf(file) + "/" + value;
            if (FsNode(decoderPath).getMode() != FsNode::MODE_FILE) {
                setErrorText(error, "Invalid sensor definition [%s]: no decoder file found.", name.c_str());
                return false;
            }
        }
    }

    // Filled before the properties check, so a definition that lacks a "properties" object still
    // hands back its document while returning false.
    if (spec != nullptr) *spec = DefinitionSpec(root, decoderPath);
    if (!root[JSON_PROPERTIES_SECTION].isObject()) {
        setErrorText(error, "Invalid syntax of the sensor definition [%s]: no [%s] section defined.", name.c_str(),
                     JSON_PROPERTIES_SECTION.c_str());
        return false;
    }
    return true;
}

bool DefinitionsStorage::deleteOne(const std::string& name, std::string* error) const {
    std::set<std::string> names;
    findNames(&names);
    if (names.count(name) == 0) {
        setErrorText(error, NOT_FOUND, name.c_str());
        return false;
    }
    DefinitionSpec spec;
    // The result is ignored; a definition that no longer parses is still deleted, but its decoder
    // is not.
    getSpec(name, &spec, nullptr);

    bool decoderRemoved = false;
    std::string decoderCanonical;
    std::string storageCanonical;
    // The decoder is removed only when, with links resolved, it lies inside this storage; a
    // decoder elsewhere is left in place.
    if (!spec.decoderPath.empty() && FsNode(spec.decoderPath).getMode() == FsNode::MODE_FILE &&
        FsNode(spec.decoderPath).realPath(&decoderCanonical) && FsNode(m_directory).realPath(&storageCanonical) &&
        PlantLink::isInside(decoderCanonical, storageCanonical)) {
        if (!FsNode::rmFile(spec.decoderPath)) {
            setErrorText(error, "Failed to remove decoder file for the [%s] sensor definition.", name.c_str());
            return false;
        }
        decoderRemoved = true;
    }

    if (!FsNode::rmFile(m_directory + "/" + name + ".json")) {
        if (decoderRemoved) {
            setErrorText(error,
                         "Decoder file has been removed. An error has occurred while deleting [%s] sensor "
                         "definition file.",
                         name.c_str());
        } else {
            setErrorText(error, "Failed to delete sensor definition [%s] file.", name.c_str());
        }
        return false;
    }
    return true;
}

bool DefinitionsStorage::deleteAll() const {
    // The result of ensureCleanDir is not passed on.
    FsNode::ensureCleanDir(m_directory);
    return true;
}

bool DefinitionsStorage::importSpec(const std::string& name, const DefinitionSpec spec, std::string* error) const {
    const std::size_t slash = name.find_last_of("/\\");
    // For "lora/acme/t1" this gives directoryPart "lora/acme" and base "t1", so the file is
    // "<dir>/lora/acme/t1.json" and the decoder is "t1-decoder" beside it.
    const std::string directoryPart = slash == std::string::npos ? name : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string target = m_directory + "/" + directoryPart;
    const std::string definitionFile = target + "/" + base + ".json";
    const std::string decoderFile = base + "-decoder";
    if (!isPlainName(name)) {
        setErrorText(error, "File copying error while importing [%s] definition.", name.c_str());
        return false;
    }

    if (!FsNode::ensureDirExists(target)) {
        setErrorText(error, "Failed to create a directory while importing [%s] definition.", name.c_str());
        return false;
    }

    Json::Value document = spec.document;
    if (!spec.decoderPath.empty()) {
        // The stored entry becomes that relative name so getSpec finds the copy beside the file;
        // without a decoder the entry is dropped so no old path survives.
        document[JSON_DECODER_SECTION] = decoderFile;
    } else if (document.isObject()) {
        document.removeMember(JSON_DECODER_SECTION);
    }
    System::writeFileAtomic(definitionFile, Json::writeString(Json::StreamWriterBuilder(), document));
    if (FsNode(definitionFile).getMode() != FsNode::MODE_FILE) {
        setErrorText(error, "File saving error while importing [%s] definition.", name.c_str());
        return false;
    }

    std::set<std::string> names;
    findNames(&names);
    // Confirms the file sits where findNames looks, so a name that is not three levels deep fails
    // here, after its file was written.
    if (names.count(name) == 0) {
        setErrorText(error, "File copying error while importing [%s] definition.", name.c_str());
        return false;
    }
    if (!spec.decoderPath.empty() && !FsNode::copyFile(spec.decoderPath, target + "/" + decoderFile)) {
        setErrorText(error, "File copying error while importing decoder for the [%s] definition.", name.c_str());
        return false;
    }
    DefinitionSpec written;
    // Re-reading validates what was written, decoder included, and makes a missing properties
    // section a failure.
    return getSpec(name, &written, error);
}

}  // namespace SCADA
}  // namespace NRV
