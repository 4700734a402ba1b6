/*
 * Wraps each scada-cli action as one run of the tool through System::execute. runScadaCli turns
 * the exit status and JSON output into an API response, and each named operation only fixes its
 * argument list.
 */
#include "controllers/lora/ScadaCli.h"

#include <memory>

#include <json/json.h>

#include <nrv/DefaultJson.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace GWX {
namespace ScadaCli {

namespace {

const char* const PROGRAM = "scada-cli";

bool parseAnswer(const std::string& text, Json::Value& answer) {
    // Both the failure path and the success path read the tool's output with this same JSON
    // reader.
    return NRV::parseJson(text, answer);
}

NRV::API::Response run(const std::vector<std::string>& arguments) { return runScadaCli(PROGRAM, arguments); }

}  // namespace

NRV::API::Response runScadaCli(const std::string& program, const std::vector<std::string>& arguments) {
    NRV::API::Response response;
    // The response starts as success, so a successful run without "result" still answers success,
    // just with no result.
    response.setSuccess();
    std::string output;
    const int status = System::execute(program, arguments, output);
    Json::Value answer;
    if (status != 0) {
        // The log line joins the arguments with blanks only for reading; the tool itself received
        // them as separate arguments.
        std::string line = program;
        for (const std::string& argument : arguments) line += " " + argument;
        NRV_LOG_ERROR("[SCADA] Error Code [%d] while running cmd: %s", status, NRV::Text::forLog(line).c_str());
        NRV_LOG_ERROR("[SCADA] Error String [%s]", NRV::Text::forLog(output).c_str());
        // The generic 500 is set first. It is replaced by the tool's "error" text when the output
        // parses to an object whose "error" is a string.
        response.setError("Failed to execute command.", 500);
        if (parseAnswer(output, answer) && answer.isObject() && answer["error"].isString())
            response.setError(answer["error"].asString(), 500);
        return response;
    }
    if (!parseAnswer(output, answer)) {
        response.setError("Failed to parse command execution result.", 500);
        return response;
    }
    // Only the "result" member is passed on. An answer that is not an object, or has no "result",
    // still succeeds, without a result.
    if (answer.isObject() && answer.isMember("result")) response.setResult(std::move(answer["result"]));
    response.setSuccess();
    return response;
}

NRV::API::Response showSensorMap(bool withStatus) {
    // withStatus selects "--show-map-status" instead of "--show-map"; the sensor and BACnet
    // wrappers differ only in their first word.
    return run({"sensors", withStatus ? "--show-map-status" : "--show-map"});
}
NRV::API::Response importSensorMap(const std::string& file) { return run({"sensors", "--import-map", file}); }
NRV::API::Response exportSensorMap(const std::string& file) { return run({"sensors", "--export-map", file}); }
NRV::API::Response purgeSensorFromMap(const std::string& key) { return run({"sensors", "--purge", key}); }
NRV::API::Response clearSensorMap() { return run({"sensors", "--clear-map"}); }

NRV::API::Response listDefinitions() { return run({"definitions", "--list"}); }
NRV::API::Response listDefaultDefinitions() { return run({"definitions", "--list-default"}); }
NRV::API::Response listCustomDefinitions() { return run({"definitions", "--list-custom"}); }
NRV::API::Response purgeDefinition(const std::string& name) { return run({"definitions", "--purge", name}); }
NRV::API::Response clearCustomDefinitions() { return run({"definitions", "--clear-custom"}); }
NRV::API::Response importDefinitions(const std::string& directory, bool overwrite) {
    std::vector<std::string> arguments{"definitions", "--import", directory};
    // "--force" is appended after the directory, and only when overwrite is asked for.
    if (overwrite) arguments.push_back("--force");
    return run(arguments);
}

NRV::API::Response showBacnetMap(bool withStatus) {
    return run({"bacnet", withStatus ? "--show-map-status" : "--show-map"});
}
NRV::API::Response importBacnetMap(const std::string& file) { return run({"bacnet", "--import-map", file}); }
NRV::API::Response exportBacnetMap(const std::string& file) { return run({"bacnet", "--export-map", file}); }
NRV::API::Response purgeBacnetSensor(const std::string& key) { return run({"bacnet", "--purge-sensor", key}); }
NRV::API::Response clearBacnetMap() { return run({"bacnet", "--clear-map"}); }

}  // namespace ScadaCli
}  // namespace GWX
}  // namespace NRV
