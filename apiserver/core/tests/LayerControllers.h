#pragma once
// Controllers that carry collections between configuration layers, for the
// migration and verification tests:
//   "items"    array collection "items", elements found by "id"; an element
//              is valid when "id" is a text and "count", if present, an
//              integer;
//   "settings" object collection "settings", valid when "name" is a text;
//   "plain"    no model.
// Any other name is unknown to the factory.
#include <string>

#include "core/ConfigurationDatabase.h"
#include "core/Controller.h"
#include "core/ControllerFactoryInterface.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/ModelFactory.h"

namespace NRV {
namespace Testing {

class LayerItemModel : public NRV::API::Model {
public:
    LayerItemModel() : Model(true, "item", "items", "id", Json::Value(Json::objectValue), false) {}
    NRV::API::Database& getDatabase() override { return NRV::GWX::Database::instance(); }
    NRV::API::Database& getReadDatabase() override { return NRV::GWX::Database::instance(); }
    bool doValidate() override {
        return validateString("id", MAX_STRING_LENGTH) &&
               (NRV::API::findMember(*this, "count") == nullptr || validateInt("count"));
    }
};

class LayerSettingsModel : public NRV::API::Model {
public:
    LayerSettingsModel() : Model(false, "settings", "settings", "", Json::Value(Json::objectValue), false) {}
    NRV::API::Database& getDatabase() override { return NRV::GWX::Database::instance(); }
    NRV::API::Database& getReadDatabase() override { return NRV::GWX::Database::instance(); }
    bool doValidate() override { return validateString("name", MAX_STRING_LENGTH); }
};

class LayerModelFactory : public NRV::API::ModelFactory {
public:
    NRV::API::Model* create(const std::string& name) override {
        if (name == "item") return new LayerItemModel();
        if (name == "settings") return new LayerSettingsModel();
        return nullptr;
    }
};

class LayerController : public NRV::API::Controller {
public:
    LayerController(const std::string& name, const std::string& modelName) : Controller(name, modelName, false) {}

protected:
    NRV::API::Database& getDatabase() override { return NRV::GWX::Database::instance(); }
    NRV::API::Database& getReadDatabase() override { return NRV::GWX::Database::instance(); }
    NRV::API::ModelFactory& getModelFactory() override { return m_models; }
    bool doGet(const std::string&, const Json::Value&) override { return false; }
    bool doEdit(const std::string&, const Json::Value&, const Json::Value&) override { return false; }
    bool doAdd(const std::string&, const Json::Value&, const Json::Value&) override { return false; }
    bool doRemove(const std::string&, const Json::Value&) override { return false; }

private:
    LayerModelFactory m_models;
};

class LayerControllerFactory : public NRV::API::ControllerFactoryInterface {
public:
    NRV::API::Controller* create(const std::string& name, const Json::Value&) override {
        if (name == "items") return new LayerController(name, "item");
        if (name == "settings") return new LayerController(name, "settings");
        if (name == "plain") return new LayerController(name, "");
        return nullptr;
    }
};

}  // namespace Testing
}  // namespace NRV
