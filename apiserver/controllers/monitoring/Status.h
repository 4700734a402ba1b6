#pragma once
// PLACEHOLDER of the status message model (array collection "status" by
// "guid"). Status messages live only while the server runs: the model reads
// and writes the runtime database, never the configuration.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Status : public UncheckedModel {
public:
    // A model builder over the runtime database.
    class Builder : public Model::Builder {
    public:
        Builder(const std::string& name, const std::string& collection) : Model::Builder(name, collection) {}

    protected:
        NRV::API::Database& getDatabase() const override;
    };

    Status();
    NRV::API::JsonDatabase& getDatabase() override;
    NRV::API::JsonDatabase& getReadDatabase() override;
};

}  // namespace GWX
}  // namespace NRV
