#pragma once
// The gateway's model factory: a new model for each of the fixed model
// names. Controllers ask for their model by name and own what they get.
#include <map>
#include <string>

#include "core/ModelFactory.h"

namespace NRV {
namespace GWX {

class ModelFactory : public NRV::API::ModelFactory {
public:
    // Created on first use, never destroyed.
    static ModelFactory& instance();
    ModelFactory();
    ~ModelFactory() override;
    ModelFactory(const ModelFactory&) = delete;
    ModelFactory& operator=(const ModelFactory&) = delete;

    // A new model (always a gateway model), or null with an error log for a
    // name the factory does not know. Names are compared byte for byte.
    NRV::API::Model* create(const std::string& name) override;

private:
    typedef NRV::API::Model* (ModelFactory::*Creator)();
    template <typename T>
    NRV::API::Model* make() {
        return new T();
    }
    NRV::API::Model* makeUser();
    // Read-only after construction, so create takes no lock.
    std::map<std::string, Creator> m_creators;
};

}  // namespace GWX
}  // namespace NRV
