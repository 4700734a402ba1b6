#pragma once
// Controllers that only the test host serves:
//   "items"  the default data operations on the array collection "items"
//            (elements found by "id") of the host's own database file;
//   "echo"   answers what reached it: operation, path, data and version;
//   "as"     runs an "items" operation as a caller of another role:
//            as/<role>/<path> (a relayed request is not an internal one, so
//            the role's permissions decide).
#include <string>

#include "core/ControllerFactoryInterface.h"
#include "core/JsonDatabase.h"
#include "core/ModelFactory.h"

namespace NRV {
namespace TestHost {

// Board path of the database that the test controllers work on.
extern const char* const DATABASE_PATH;

class ItemModelFactory : public API::ModelFactory {
public:
    explicit ItemModelFactory(API::Database& database) : m_database(database) {}
    API::Model* create(const std::string& name) override;

private:
    API::Database& m_database;
};

class TestControllerFactory : public API::ControllerFactoryInterface {
public:
    TestControllerFactory();
    API::Controller* create(const std::string& name, const Json::Value& parameters) override;

private:
    API::JsonDatabase m_database;
    ItemModelFactory m_models;
};

}  // namespace TestHost
}  // namespace NRV
