/*
 * Holds the process's redundancy role in an atomic pointer. While no role is set, the process
 * counts as active.
 */
#include "Process/Redundancy.h"

#include <atomic>

namespace {
std::atomic<Redundancy*> processRole{nullptr};
}

Redundancy* redundancyRole() { return processRole.load(); }

void setRedundancyRole(Redundancy* role) { processRole.store(role); }

bool isRedundancyActive() {
    const Redundancy* role = processRole.load();
    return role == nullptr || role->isActive();
}
