/*
 * Routes an API request to a controller chosen by the first element of its path, after the path is
 * normalized. `dispatch` takes one of two routes. A single path goes through `dispatchSingle`. A
 * request whose path has an empty first element and which carries a "fields" query member goes
 * through `dispatchFields`, which asks one controller per field and merges the answers. Both
 * routes look up controllers through `findController`, using the route map and the default
 * controller, which `addController` must fill before any dispatch. Both run the operation through
 * `doRequest`, which hands back the controller's own response.
 */
#include "session/Router.h"

#include <memory>
#include <utility>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/Exception.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"
#include "nrv/DefaultJson.h"

namespace NRV {
namespace API {

namespace {

// The query member holding comma-separated paths; it is looked at only when the request's path has
// an empty first element.
const char* const KEY_FIELDS = "fields";
const char* const KEY_DATA = "data";

// The text is only used in log lines, so an unknown code reads as "GET" here, while `doRequest`
// throws for it.
const char* methodText(uint8_t method) {
    switch (method) {
        case Controller::OPERATION_ADD: return "ADD";
        case Controller::OPERATION_REMOVE: return "REMOVE";
        case Controller::OPERATION_EDIT: return "EDIT";
        default: return "GET";
    }
}

// The first element of a path: the controller's entry-point name.
std::string entryPointOf(const std::string& path) { return path.substr(0, path.find('/')); }

// The styled text is built only when debug output is printable, so the answer is not formatted for
// nothing.
void logResponse(const Response& response) {
    if (Logger::isPrintable(Logger::DEBUG_LEVEL))
        NRV_LOG_DEBUG("[ROUTER] Response\n%s", response.toStyledString().c_str());
}

}  // namespace

Router::Router() = default;

Router::~Router() = default;

// An empty name replaces the default controller on every call and always reports success. A named
// entry point is refused by `emplace` when it already exists, and the first controller stays.
bool Router::addController(const std::string& entryPoint, const ControllerHandle& controller) {
    if (entryPoint.empty()) {
        m_defaultController = controller;
        return true;
    }
    return m_routes.emplace(entryPoint, controller).second;
}

// Lookup order: the exact entry point, then the default controller, then an empty handle that
// callers turn into a 404.
Router::ControllerHandle Router::findController(const std::string& entryPoint) const {
    const auto route = m_routes.find(entryPoint);
    if (route != m_routes.end()) return route->second;
    if (!m_defaultController.isNull()) {
        NRV_LOG_DEBUG("[ROUTER] Could not find [%s]. Using Default Controller", entryPoint.c_str());
        return m_defaultController;
    }
    return ControllerHandle();
}

Response Router::dispatch(const UserRole& role, uint8_t method, const std::string& path, const Json::Value& data,
                          const Json::Value& request) {
    Response answer;
    const std::string normalizedPath = normalizePath(path);
    const char* text = methodText(method);
    // `entryPointOf` cuts at the first '/', so "system/info" gives "system", and a path starting
    // with '/' or an empty path gives "".
    const Json::Value* fields = entryPointOf(normalizedPath).empty() ? findMember(request, KEY_FIELDS) : nullptr;
    if (fields == nullptr) {
        dispatchSingle(answer, role, method, normalizedPath, data, request, text);
    } else if (!fields->isString()) {
        // A "fields" member that is present but not a string is refused with 400 rather than
        // routed as a single path.
        answer.setError("URL Parameter [fields] is not a string and can not be split into fields", 400);
    } else {
        dispatchFields(answer, role, method, fields->asString(), data, request, text);
    }
    return answer;
}

void Router::dispatchSingle(Response& answer, const UserRole& role, uint8_t method, const std::string& path,
                            const Json::Value& data, const Json::Value& request, const char* text) {
    NRV_LOG_INFO("[ROUTER][%s][%s]", text, path.c_str());
    const ControllerHandle controller = findController(entryPointOf(path));
    // With no matching controller and no default one, the answer is a 404.
    if (controller.isNull()) {
        answer.setError("route not found", 404);
        NRV_LOG_DEBUG("[ROUTER] Path Not Found!");
        logResponse(answer);
        return;
    }
    // A "data" query member replaces the body data for the operation, but only if it parses as
    // JSON text.
    const Json::Value* parameter = findMember(request, KEY_DATA);
    if (parameter == nullptr) {
        answer = doRequest(controller, role, method, path, data, request);
        return;
    }
    Json::Value parsed;
    // On failure `parseDataParameter` has already put the 400 into `answer`, so nothing more is
    // done.
    if (parseDataParameter(*parameter, parsed, answer))
        answer = doRequest(controller, role, method, path, parsed, request);
}

// Succeeds only for a string that parses. A parse error and a non-string both log a warning and
// leave a 400 naming the cause in `answer`.
bool Router::parseDataParameter(const Json::Value& parameter, Json::Value& parsed, Response& answer) {
    NRV_LOG_TRACE("[ROUTER] Attempting to Parse JSON Data from URI parameter");
    std::string message;
    if (parameter.isString()) {
        const std::string text = parameter.asString();
        std::string errors;
        if (NRV::parseJson(text, parsed, errors)) {
            if (Logger::isPrintable(Logger::TRACE_LEVEL))
                NRV_LOG_TRACE("[ROUTER] Parsed JSON Data from URI parameter: [%s]", parsed.toStyledString().c_str());
            return true;
        }
        message = "Error parsing URL JSON data [" + errors + "]";
    } else {
        message = "URL Parameter [data] is not a string and can not be parsed into JSON";
    }
    NRV_LOG_WARNING("[ROUTER] %s", message.c_str());
    answer.setError(message, 400);
    return false;
}

void Router::dispatchFields(Response& answer, const UserRole& role, uint8_t method, const std::string& fields,
                            const Json::Value& data, const Json::Value& request, const char* text) {
    // The answer starts as a success, which the error branches below replace.
    answer.setSuccess();
    NRV_LOG_INFO("[ROUTER][%s][%s]", text, fields.c_str());
    // Each key holds what its field gave, as a read does. A change must not
    // look done when a field failed: it then fails, and each key carries its
    // field's whole answer so the caller sees which parts were applied.
    const bool isChange = method != Controller::OPERATION_GET;
    Json::Value results(Json::objectValue);
    Json::Value answers(Json::objectValue);
    std::vector<std::string> failures;
    uint32_t failureCode = 0;
    bool anyRouted = false;
    // Each element is a path of its own. Its key swaps '/' for '_', so "network/wan" is stored
    // under "network_wan".
    for (const std::string& field : Text::split(fields, ',')) {
        const std::string key = Text::replace(field, "/", "_");
        const ControllerHandle controller = findController(entryPointOf(field));
        Response fieldAnswer;
        if (controller.isNull()) {
            NRV_LOG_WARNING("[ROUTER] Field [%s] - NULL Controller", key.c_str());
            fieldAnswer.setError("route not found", 404);
        } else {
            anyRouted = true;
            fieldAnswer = doRequest(controller, role, method, field, data, request);
        }
        if (!isChange) {
            // For a read, an unrouted field gives null and a failing field gives its result, so a
            // read never fails as a whole.
            results[key] = controller.isNull() ? Json::Value() : fieldAnswer.getResult();
            continue;
        }
        // The whole envelope of the field, its error and code included, is kept in case the change
        // fails overall.
        answers[key] = static_cast<const Json::Value&>(fieldAnswer);
        results[key] = fieldAnswer.getResult();
        if (fieldAnswer.isError()) {
            // The overall code is that of the first failing field. For example, fields failing
            // with 404 and then 500 give a 404.
            if (failures.empty()) failureCode = static_cast<uint32_t>(fieldAnswer.getCode());
            failures.push_back("[" + key + "] " + fieldAnswer.getErrorText());
        }
    }
    if (isChange && !anyRouted) {
        // Nothing was changed: a success would claim the change was made.
        answer.setError("route not found", 404);
        NRV_LOG_DEBUG("[ROUTER] Path Not Found!");
        logResponse(answer);
        return;
    }
    if (failures.empty()) {
        answer.setResult(std::move(results));
        return;
    }
    // On failure the result holds each field's envelope instead of its bare result.
    answer.setError("Fields failed: " + Text::join(failures, ", "), failureCode);
    answer.setResult(std::move(answers));
}

Response Router::doRequest(const ControllerHandle& controller, const UserRole& role, uint8_t method,
                           const std::string& path, const Json::Value& data, const Json::Value& request) {
    // The pointer refers to the controller's own name string and is used only while `controller`
    // is held.
    const char* name = controller->getName().c_str();
    switch (method) {
        case Controller::OPERATION_GET:
            NRV_LOG_TRACE("[ROUTER][GET][%s][%s]", name, path.c_str());
            controller->get(role, path, request);
            break;
        case Controller::OPERATION_EDIT:
            NRV_LOG_TRACE("[ROUTER][EDIT][%s][%s]", name, path.c_str());
            controller->edit(role, path, data, request);
            break;
        case Controller::OPERATION_ADD:
            NRV_LOG_TRACE("[ROUTER][ADD][%s][%s]", name, path.c_str());
            controller->add(role, path, data, request);
            break;
        case Controller::OPERATION_REMOVE:
            NRV_LOG_TRACE("[ROUTER][REMOVE][%s][%s]", name, path.c_str());
            // GET and REMOVE do not receive `data`; only EDIT and ADD do.
            controller->remove(role, path, request);
            break;
        default:
            throw Exception("[ROUTER] Unreachable Path - doRequest");
    }
    // The controller's response is taken over as the answer of this one operation.
    return controller->takeResponse();
}

}  // namespace API
}  // namespace NRV
