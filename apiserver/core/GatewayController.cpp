/*
 * Gateway controllers: binds the generic API controller to the gateway's database, model factory
 * and change notifier, and fills in its steps. Each pre step first asks isSupported and answers
 * 401 when it refuses. A "default" flag turns a get into a defaults answer and an edit into a
 * reset, each ending the request there. The do steps hand the work to the generic model
 * operations, and the post steps run the apply step when the request asks for it. The change hooks
 * forward each change to the notifier, and getServicesToRestart feeds the diff and apply rules of
 * the model's collection to ApplyRules::traverse.
 */
#include "core/GatewayController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/GatewayModel.h"
#include "core/GatewayModelFactory.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "core/ConfigurationDatabase.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_DEFAULT = "default";

// "default" asks for the defaults when it is true or the text "true".
bool asksForDefaults(const Json::Value& request) {
    const Json::Value* flag = API::findMember(request, KEY_DEFAULT);
    if (flag == nullptr) return false;
    return (flag->isBool() && flag->asBool()) || (flag->isString() && flag->asString() == "true");
}

}  // namespace

Controller::Controller(const Builder& builder)
    : NRV::API::Controller(builder.getName(), builder.getModelName(), builder.isTimestamped()) {}

Controller::Controller(const std::string& name, const std::string& modelName, bool timestamped)
    : NRV::API::Controller(name, modelName, timestamped) {}

Controller::~Controller() = default;

// Reads and writes use the same database instance.
NRV::API::Database& Controller::getDatabase() { return Database::instance(); }

NRV::API::Database& Controller::getReadDatabase() { return Database::instance(); }

NRV::API::ModelFactory& Controller::getModelFactory() { return ModelFactory::instance(); }

ChangeNotifier& Controller::getChangeNotifier() { return Notifiers::instance().getChangeNotifier(); }

// The save-apply hook does nothing and the apply step reports success by default.
void Controller::onSaveApply() {}

bool Controller::doApplyNow() { return true; }

// Every path is supported by default; controllers narrow this by overriding isSupported.
bool Controller::isSupported(const std::string&, const Json::Value&) { return true; }

// ---- Steps --------------------------------------------------------------------

bool Controller::checkSupported(const std::string& path, const Json::Value& request) {
    if (isSupported(path, request)) return true;
    // A refused feature is answered with 401 and the request goes no further.
    response.setError("device does not support this feature", 401);
    return false;
}

// A request that does not ask for an immediate apply counts as a success.
bool Controller::applyNowIfAsked(const Json::Value& request) { return isApplyNow(request) ? runApplyNow() : true; }

bool Controller::preGet(const std::string& path, const Json::Value& request) {
    if (!checkSupported(path, request)) return false;
    if (!asksForDefaults(request)) return true;
    // The defaults are the answer: the template stops here.
    getDefaults(path, request);
    return false;
}

bool Controller::preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (!checkSupported(path, request)) return false;
    if (!asksForDefaults(request)) return true;
    // The reset is the whole answer, so returning false keeps the edit from running as well.
    resetToDefaults(path, data, request);
    return false;
}

bool Controller::preAdd(const std::string& path, const Json::Value&, const Json::Value& request) {
    return checkSupported(path, request);
}

bool Controller::preRemove(const std::string& path, const Json::Value& request) {
    return checkSupported(path, request);
}

bool Controller::doGet(const std::string& path, const Json::Value&) { return readModel(path); }

bool Controller::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return updateModel(path, data, request);
}

bool Controller::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return addModel(path, data, request);
}

bool Controller::doRemove(const std::string& path, const Json::Value&) { return removeModel(path); }

bool Controller::postEdit(const std::string&, const Json::Value&, const Json::Value& request) {
    return applyNowIfAsked(request);
}

bool Controller::postAdd(const std::string&, const Json::Value&, const Json::Value& request) {
    return applyNowIfAsked(request);
}

bool Controller::postRemove(const std::string&, const Json::Value& request) { return applyNowIfAsked(request); }

// ---- Change hooks ---------------------------------------------------------------

void Controller::onEdited(const std::string& path, const Json::Value& data, const Json::Value& request,
                          const Json::Value& oldValue, const Json::Value& newValue) {
    getChangeNotifier().notifyEdited(getName(), ConfigChange(path, data, request), oldValue, newValue);
}

void Controller::onAdded(const std::string& path, const Json::Value& data, const Json::Value& request) {
    getChangeNotifier().notifyAdded(getName(), ConfigChange(path, data, request));
}

void Controller::onRemoved(const std::string& path, const Json::Value& request, const Json::Value& oldValue,
                           const Json::Value& newValue) {
    // A removal carries no data, so the change record gets a JSON null in its place.
    getChangeNotifier().notifyRemoved(getName(), ConfigChange(path, Json::Value(), request), oldValue, newValue);
}

// ---- Defaults and apply rules ---------------------------------------------------

const NRV::API::Response& Controller::getDefaults(const std::string&, const Json::Value&) {
    response.setSuccess();
    // The AutoPtr frees the model when the method returns. A model that is not a gateway Model
    // leaves the response a success with no result set.
    AutoPtr<NRV::API::Model> model(createModel());
    Model* gatewayModel = dynamic_cast<Model*>(model.get());
    if (gatewayModel != nullptr) response.setResult(gatewayModel->fetchDefaults());
    return response;
}

const NRV::API::Response& Controller::resetToDefaults(const std::string&, const Json::Value&, const Json::Value&) {
    AutoPtr<NRV::API::Model> model(createModel());
    Model* gatewayModel = dynamic_cast<Model*>(model.get());
    // With no model nothing is reset and the answer is still success. A model of another kind
    // fails with 500, as does a failed reset.
    if (!model || (gatewayModel != nullptr && gatewayModel->runResetToDefaults())) {
        response.setSuccess();
    } else {
        response.setError("Failed to reset " + getModelName() + "to defaults", 500);
    }
    return response;
}

ApplyRules::ServiceList Controller::getServicesToRestart(const Json::Value&, const Json::Value& differences,
                                                         const Json::Value& rules) {
    AutoPtr<NRV::API::Model> model(createModel());
    // Without a model there is nothing to look up, and the empty list restarts no service.
    if (!model) {
        NRV_LOG_DEBUG("[%s] Model [%s] is not found", getName().c_str(), getModelName().c_str());
        return ApplyRules::ServiceList();
    }
    const std::string& collection = model->getCollection();
    const Json::Value* changes = API::findMember(differences, collection);
    // A collection absent from the differences is passed on as JSON null, so traverse sees no
    // changes.
    const Json::Value& changed = changes != nullptr ? *changes : Json::Value::nullSingleton();
    // Changed settings may be keys or passwords: the log shows them masked.
    NRV_LOG_INFO("[%s] Differences in collection [%s]: %s", getName().c_str(), collection.c_str(),
                 NRV::Text::forLog(NRV::API::LogRedaction::redactJson(changed).toStyledString()).c_str());
    const Json::Value* rule = API::findMember(rules, collection);
    // A collection without rules likewise gets a JSON null rule.
    return ApplyRules::traverse(changed, rule != nullptr ? *rule : Json::Value::nullSingleton());
}

}  // namespace GWX
}  // namespace NRV
