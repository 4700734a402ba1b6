// Storage operations not written yet: each logs and reports failure. Remove
// an operation from here when its real body is added.
#include "Database/LoraDatabase.h"
#include "nrv/Logger.h"

namespace {

void notImplemented(const char* operation) {
    NRV_LOG_ERROR("LoraDatabase::%s is not implemented", operation);
}

}  // namespace

void LoraDatabase::addGateway(uint64_t, int, const sockaddr_in&) { notImplemented("addGateway"); }
void LoraDatabase::updateGateway(uint64_t, int, const GatewayStat&) { notImplemented("updateGateway"); }
void LoraDatabase::updateGatewayPosition(uint64_t, const GatewayPosition&) { notImplemented("updateGatewayPosition"); }
void LoraDatabase::deleteGateway(uint64_t) { notImplemented("deleteGateway"); }

GatewayRow LoraDatabase::GatewayClient::readRow() { notImplemented("GatewayClient::readRow"); return GatewayRow(); }
