/*
 * Keeps pending authentication conversations in a map from random hex identifier to service.
 * getAAS first drops services that are idle-expired or older than MAX_AGE_MS. It then returns the
 * service stored under a known id, or else draws an unused identifier, makes a service through the
 * factory, evicts the least recently active services while the map is full, and stores the new one
 * under the identifier it writes back into id. removeAAS ends a conversation at once.
 */
#include "session/AasManager.h"

#include "nrv/Logger.h"
#include "session/PamAas.h"
#include "session/PasswordHash.h"

namespace NRV {
namespace GWX {

namespace {

constexpr std::size_t ID_BYTES = 16;

std::shared_ptr<NRV::API::AAS> makePamService(const std::string& userName, bool forceChange) {
    return std::make_shared<PamAAS>(userName, forceChange);
}

}  // namespace

AASManager& AASManager::instance() {
    static AASManager manager;
    return manager;
}

// A null factory selects makePamService, so the default manager makes PamAAS services.
AASManager::AASManager(Factory factory) : m_factory(factory ? factory : makePamService) {}

AASManager::~AASManager() = default;

void AASManager::dropExpired() {
    for (auto it = m_services.begin(); it != m_services.end();) {
        if (it->second->isExpired() || it->second->getAge() >= MAX_AGE_MS)
            it = m_services.erase(it);
        else
            ++it;
    }
}

void AASManager::dropOldestWhileFull() {
    // With >= the map holds at most MAX_PENDING - 1 before the insert: at 32 services one is
    // dropped, and the new one makes 32 again.
    while (m_services.size() >= MAX_PENDING) {
        auto oldest = m_services.begin();
        for (auto it = m_services.begin(); it != m_services.end(); ++it)
            if (it->second->getLastActivity() < oldest->second->getLastActivity()) oldest = it;
        NRV_LOG_WARNING("[AAS] Too many pending conversations; dropping the least recently used one");
        m_services.erase(oldest);
    }
}

std::shared_ptr<NRV::API::AAS> AASManager::getAAS(std::string& id, const std::string& userName,
                                                  const std::string& purpose, bool forceChange) {
    (void)purpose;  // identifiers are random; the purpose adds nothing to them
    dropExpired();
    if (!id.empty()) {
        auto found = m_services.find(id);
        if (found != m_services.end()) return found->second;
    }

    std::string newId;
    // A collision with a pending identifier draws again; an empty string from randomHex means no
    // random bytes were available.
    do {
        newId = NRV::API::Hash::randomHex(ID_BYTES);
        if (newId.empty()) {
            NRV_LOG_ERROR("[AAS] No random bytes for a conversation identifier");
            return nullptr;
        }
    } while (m_services.count(newId) != 0);

    std::shared_ptr<NRV::API::AAS> service = m_factory(userName, forceChange);
    if (!service) return nullptr;
    dropOldestWhileFull();
    // The caller's id is overwritten only after a service was made, so a failed call leaves it as
    // it was.
    id = newId;
    m_services[id] = service;
    return service;
}

void AASManager::removeAAS(const std::string& id) { m_services.erase(id); }

}  // namespace GWX
}  // namespace NRV
