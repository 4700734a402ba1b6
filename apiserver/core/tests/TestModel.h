#pragma once
// A small concrete model over a private database, for the model tests.
#include <string>

#include "core/JsonDatabase.h"
#include "core/Model.h"

namespace NRV {
namespace Testing {

class TestModel : public NRV::API::Model {
public:
    TestModel(NRV::API::JsonDatabase& database, bool arrayCollection, const std::string& collection,
              const std::string& guidKey, const Json::Value& data, bool strict = true)
        : Model(arrayCollection, "test", collection, guidKey, data, strict), m_database(database) {}

    NRV::API::Database& getDatabase() override { return m_database; }
    NRV::API::Database& getReadDatabase() override { return m_database; }
    // Both checks run, so a failure in each reports two messages.
    bool doValidate() override {
        const bool addressOk = validateIpAddress("ip");
        const bool nameOk = validateString("name", 8);
        return addressOk && nameOk;
    }

private:
    NRV::API::JsonDatabase& m_database;
};

}  // namespace Testing
}  // namespace NRV
