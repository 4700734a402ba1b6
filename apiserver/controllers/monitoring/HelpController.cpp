/*
 * Answers GET requests from a help document that is loaded once when the controller is built, and
 * refuses every change with 405. Every pre step accepts the request without further checks.
 */
#include "controllers/monitoring/HelpController.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "help";
const char* const HELP_DOCUMENT = "/etc/api/help.json";
// "help/": what precedes the path inside the document.
const std::size_t PREFIX_LENGTH = 5;

}  // namespace

HelpController::HelpController()
    : Controller(Builder(ENTRY_POINT).build()), m_help(new NRV::API::JsonDatabase(HELP_DOCUMENT)) {
    NRV_LOG_DEBUG("Initializing help system");
    m_help->load(Json::Value());
}

HelpController::~HelpController() = default;

bool HelpController::preGet(const std::string&, const Json::Value&) { return true; }

bool HelpController::preEdit(const std::string&, const Json::Value&, const Json::Value&) { return true; }

bool HelpController::preAdd(const std::string&, const Json::Value&, const Json::Value&) { return true; }

bool HelpController::preRemove(const std::string&, const Json::Value&) { return true; }

bool HelpController::doGet(const std::string& path, const Json::Value&) {
    // A path shorter than "help/" answers 400, so "help" alone (four characters) is refused.
    if (path.size() < PREFIX_LENGTH) {
        response.setError("Invalid path", 400);
        return false;
    }
    // The part after "help/" is looked up in the document and, with "/" replaced by "_", names the
    // answer. "help/lan/dhcp" looks up "lan/dhcp" and answers it under "lan_dhcp".
    const std::string lookup = path.substr(PREFIX_LENGTH);
    const Json::Value& node = m_help->get(lookup, Json::Value::nullSingleton());
    // A path the document lacks answers 404, naming the full request path.
    if (node.isNull()) {
        response.setError("Help info not found " + path, 404);
        return false;
    }
    Json::Value result(Json::objectValue);
    result[NRV::Text::replace(lookup, "/", "_")] = node;
    response.setSuccess();
    response.setResult(result);
    return true;
}

bool HelpController::doEdit(const std::string&, const Json::Value&, const Json::Value&) {
    response.setError("Can not edit help documentation", 405);
    return false;
}

bool HelpController::doAdd(const std::string&, const Json::Value&, const Json::Value&) {
    response.setError("Can not add to help documentation", 405);
    return false;
}

bool HelpController::doRemove(const std::string&, const Json::Value&) {
    response.setError("Can not remove from help documentation", 405);
    return false;
}

}  // namespace GWX
}  // namespace NRV
