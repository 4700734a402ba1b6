#pragma once
// A model of one object collection of the configuration database that takes
// any data: it starts from the stored collection and saves back into it. The
// start-up's settings models use it until they carry checks of their own.
#include <string>

#include "core/ConfigurationDatabase.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

class SettingsModel : public NRV::API::Model {
public:
    explicit SettingsModel(const std::string& collection)
        : Model(false, collection, collection, "", storedCollection(collection), false) {}

    NRV::API::Database& getDatabase() override { return Database::instance(); }
    NRV::API::Database& getReadDatabase() override { return Database::instance(); }
    bool doValidate() override { return true; }
    // The collection is created when the configuration lacks it.
    bool save() override {
        Database::instance().getOrCreateCollection(getCollection(), false);
        return Model::save();
    }

private:
    static Json::Value storedCollection(const std::string& collection) {
        const Json::Value& stored = Database::instance().get(collection, Json::Value::nullSingleton());
        return stored.isNull() ? Json::Value(Json::objectValue) : stored;
    }
};

}  // namespace GWX
}  // namespace NRV
