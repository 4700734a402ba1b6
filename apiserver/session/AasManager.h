#pragma once
// Keeps the authentication services whose conversation waits for the
// client's next request, by conversation identifier.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "session/Aas.h"

namespace NRV {
namespace API {

class AASManager {
public:
    virtual ~AASManager() = default;
    // The service of `id` when it is pending; otherwise a new service for
    // the user, whose new identifier replaces `id`. Null when no service can
    // be made.
    virtual std::shared_ptr<AAS> getAAS(std::string& id, const std::string& userName,
                                        const std::string& purpose, bool forceChange) = 0;
    virtual void removeAAS(const std::string& id) = 0;
};

}  // namespace API

namespace GWX {

class AASManager : public NRV::API::AASManager {
public:
    // Pending conversations are bounded so that clients cannot pile them up:
    // at most MAX_PENDING at once (each holds a PAM transaction and a
    // coroutine stack), none older than MAX_AGE_MS since it was started,
    // besides the idle expiry of every service.
    static constexpr std::size_t MAX_PENDING = 32;
    static constexpr uint64_t MAX_AGE_MS = 300000;

    // Makes the service of a new conversation; tests put their own in.
    using Factory = std::shared_ptr<NRV::API::AAS> (*)(const std::string& userName, bool forceChange);

    // The process's manager, made on first use.
    static AASManager& instance();

    explicit AASManager(Factory factory = nullptr);
    ~AASManager() override;

    std::shared_ptr<NRV::API::AAS> getAAS(std::string& id, const std::string& userName,
                                          const std::string& purpose, bool forceChange) override;
    void removeAAS(const std::string& id) override;

    std::size_t pendingCount() const { return m_services.size(); }

private:
    void dropExpired();
    void dropOldestWhileFull();

    Factory m_factory;
    std::map<std::string, std::shared_ptr<NRV::API::AAS>> m_services;
};

}  // namespace GWX
}  // namespace NRV
