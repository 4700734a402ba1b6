/*
 * Validates and stages one custom sensor definition upload, then hands it to the SCADA tool's
 * definition import. validateDefinitionUpload reads the three uploaded files into a
 * SensorDefinitionUpload and checks the names. Only when that succeeds does importSensorDefinition
 * pass the upload to stageAndImport. stageAndImport writes the definition and decoder into a fresh
 * StagingDirectory in the source/manufacturer layout and calls ScadaCli::importDefinitions on the
 * directory's root. The directory is removed when that call returns, whatever its outcome.
 */
#include "controllers/lora/ScadaDefinitionImport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/lora/ScadaCli.h"
#include "nrv/DefaultJson.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

// mkdtemp replaces the trailing six X characters in place, so the pattern must keep them at its
// very end.
const char* const STAGING_PATTERN = "/tmp/scada-import-XXXXXX";
const std::size_t MAX_NAME_LENGTH = 32;

const char* const INVALID_MANUFACTURER =
    "Invalid Manufacturer. It must start with a letter, may only contain alpha-numeric, hyphen and underscore "
    "characters, and be maximum of 32 characters.";
const char* const INVALID_SENSOR_TYPE =
    "Invalid Sensor Type. It must start with a letter, may only contain alpha-numeric, hyphen and underscore "
    "characters, and be maximum of 32 characters";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Fails on an unreadable file, on unparsable text and on any JSON that is not an object, such as
// an array or a bare number.
bool readJsonObject(const std::string& path, Json::Value& value) {
    std::string text;
    if (!System::readFile(path, text)) return false;
    return NRV::parseJson(text, value) && value.isObject();
}

NRV::API::Response failed(const std::string& text, uint32_t code = 400) {
    NRV::API::Response response;
    response.setError(text, code);
    return response;
}

// Reads the details file into the upload; empty text when it is sound.
std::string takeDetails(const std::string& path, SensorDefinitionUpload& upload) {
    Json::Value details;
    if (!readJsonObject(path, details)) return "Failed to read configuration parameters.";
    if (!details["src"].isString()) return "Sensor definition source value not provided.";
    if (!details["sensor"].isString()) return "Sensor manufacturer/sensor type value not provided.";
    // "sensor" must split on "/" into exactly two parts, each trimmed afterwards: " Acme / TH1 "
    // gives manufacturer "Acme" and sensor type "TH1", while a value without "/" fails. The names
    // themselves are only checked later, in validateDefinitionUpload.
    const std::vector<std::string> parts = Text::split(details["sensor"].asString(), '/');
    if (parts.size() != 2) return "Invalid sensor manufacturer/sensor type value.";
    upload.source = Text::trim(details["src"].asString());
    upload.manufacturer = Text::trim(parts[0]);
    upload.sensorType = Text::trim(parts[1]);
    // A missing "overwrite" keeps the struct's default of false; a present but non-boolean one
    // fails.
    if (details.isMember("overwrite")) {
        if (!details["overwrite"].isBool()) return "Invalid type of Allow Overwrite parameter.";
        upload.overwrite = details["overwrite"].asBool();
    }
    return std::string();
}

// A private directory for one import; removed with everything in it when
// the import ends, whatever its outcome.
class StagingDirectory {
public:
    StagingDirectory() {
        std::string pattern = Paths::map(STAGING_PATTERN);
        // mkdtemp writes the chosen name into the string's own buffer. On failure m_path stays
        // empty, so isCreated is false and the destructor has nothing to remove.
        if (::mkdtemp(&pattern[0]) != nullptr) m_path = pattern;  // owner only (0700)
    }
    ~StagingDirectory() {
        if (m_path.empty()) return;
        // The error_code overload of remove_all does not throw, so a failed cleanup inside the
        // destructor is only logged.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
        if (error) NRV_LOG_WARNING("[SCADA] Cannot remove the staging directory %s", m_path.c_str());
    }
    // Copying is deleted so that no second object can remove the same directory.
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    bool isCreated() const { return !m_path.empty(); }
    const std::string& getPath() const { return m_path; }

private:
    std::string m_path;
};

NRV::API::Response stageAndImport(const SensorDefinitionUpload& upload) {
    StagingDirectory staging;
    // Example: source "lab", manufacturer "Acme" and sensor type "TH1" give
    // <staging>/lab/Acme/TH1.json and <staging>/lab/Acme/TH1-decoder. The names reaching here have
    // passed isValidSensorName, so none holds "/" or "." and the paths stay inside the staging
    // directory.
    const std::string directory = staging.getPath() + "/" + upload.source + "/" + upload.manufacturer;
    // isCreated is tested first. A failed mkdtemp leaves an empty path that would make directory
    // "/lab/Acme", and the test keeps that directory from being created.
    if (!staging.isCreated() || !Paths::makeDirectories(directory))
        return failed("Internal error. Failed to create a temporary directory.", 500);

    const std::string decoderName = upload.sensorType + "-decoder";
    Json::Value definition = upload.definition;
    // The copy's "decoder" member is set to the staged decoder's file name, replacing any value
    // the uploaded definition carried.
    definition["decoder"] = decoderName;
    if (!System::writeFileAtomic(directory + "/" + upload.sensorType + ".json", definition.toStyledString(), 0600))
        return failed("Internal error. Failed to save sensor definition file.", 500);
    if (!System::writeFileAtomic(directory + "/" + decoderName, upload.decoder, 0600))
        return failed("Internal error. Failed to save sensor decoder file.", 500);
    // The staging root is passed, not the manufacturer directory. The directory still exists
    // during the call and is removed when staging goes out of scope after it returns.
    return ScadaCli::importDefinitions(staging.getPath(), upload.overwrite);
}

}  // namespace

bool isValidSensorName(const std::string& name) {
    // name[0] is read only after the empty test. "Acme-1" and "a_b" pass; "1Acme", "-x", "A.b" and
    // any 33-character name fail.
    if (name.empty() || name.size() > MAX_NAME_LENGTH || !isLetter(name[0])) return false;
    for (char c : name) {
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    return true;
}

NRV::API::Response validateDefinitionUpload(const Json::Value& data, SensorDefinitionUpload& upload) {
    // This find overload takes begin and end pointers and gives null when the member is absent;
    // data that is not an object is treated the same way.
    const Json::Value* files = data.isObject() ? data.find("files", "files" + 5) : nullptr;
    if (files == nullptr || !files->isArray()) return failed("Required files are not uploaded.");
    // With exactly three entries and three required roles, passing the checks below means each
    // role appeared once. An unknown or repeated name leaves some role absent, so it fails after
    // the loop. upload may be partly filled when a failure is returned.
    if (files->size() != 3) return failed("The set of configuration parameters and exactly two files must be provided.");

    bool haveDefinition = false;
    bool haveDecoder = false;
    bool haveDetails = false;
    for (const Json::Value& entry : *files) {
        const Json::Value& fileName = entry.isObject() ? entry["filename"] : Json::Value::nullSingleton();
        if (!fileName.isString() || fileName.asString().empty())
            return failed("Filename of the uploaded file is not obtained.");
        // Only files the request layer stored are read: a JSON body could
        // name any file of the device here.
        const Json::Value& path = entry["path"];
        if (!path.isString() || path.asString().empty() || !SessionHandler::isStoredUpload(path.asString()))
            return failed("File path of the uploaded file is not obtained.");
        const std::string stored = Paths::map(path.asString());
        const std::string role = fileName.asString();
        if (role == "sensor_definition") {
            if (!readJsonObject(stored, upload.definition))
                return failed("The specified sensor definition file is not a valid JSON file.");
            haveDefinition = true;
        } else if (role == "sensor_decoder") {
            if (!System::readFile(stored, upload.decoder)) return failed("Failed to read Sensor Decoder file.");
            haveDecoder = true;
        } else if (role == "sensor_details") {
            const std::string problem = takeDetails(stored, upload);
            if (!problem.empty()) return failed(problem);
            haveDetails = true;
        }
    }
    if (!haveDefinition) return failed("Sensor definition file is not provided.");
    if (!haveDecoder) return failed("Sensor decoder file is not provided.");
    if (!haveDetails) return failed("Sensor definition configuration parameters are not provided.");
    // The names are checked only after all files were read, so a file problem is reported before a
    // name problem.
    if (!isValidSensorName(upload.source)) return failed("Invalid format of the Sensor Source value.");
    if (!isValidSensorName(upload.manufacturer)) return failed(INVALID_MANUFACTURER);
    if (!isValidSensorName(upload.sensorType)) return failed(INVALID_SENSOR_TYPE);
    NRV::API::Response response;
    response.setSuccess();
    return response;
}

NRV::API::Response importSensorDefinition(const Json::Value& data) {
    NRV_LOG_INFO("[SCADA] Sensor definition import requested.");
    SensorDefinitionUpload upload;
    const NRV::API::Response checked = validateDefinitionUpload(data, upload);
    // A failed validation is returned unchanged and nothing is staged.
    if (checked.isError()) return checked;
    return stageAndImport(upload);
}

}  // namespace GWX
}  // namespace NRV
