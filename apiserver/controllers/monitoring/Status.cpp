#include "controllers/monitoring/Status.h"

#include "core/RuntimeDatabase.h"

namespace NRV {
namespace GWX {

NRV::API::Database& Status::Builder::getDatabase() const { return RuntimeDatabase::instance(); }

Status::Status() : UncheckedModel(Builder("status", "status").setArrayCollection("guid").resolveDefaults()) {}

NRV::API::JsonDatabase& Status::getDatabase() { return RuntimeDatabase::instance(); }

NRV::API::JsonDatabase& Status::getReadDatabase() { return RuntimeDatabase::instance(); }

}  // namespace GWX
}  // namespace NRV
