/*
 * Base MAC-command controller: the identifier goes in data[0], a pending flag marks the command
 * for sending, and the base setters ignore their input, with setPayload answering false.
 */
#include "Lora/OptionController.h"

OptionController::OptionController(uint8_t cid, uint16_t length) {
    command.length = length;
    command.data[0] = cid;
}

void OptionController::enable() { pending = 1; }

void OptionController::disable() { pending = 0; }

bool OptionController::isPending() const { return pending != 0; }

void OptionController::setParameter(uint32_t) {}

bool OptionController::setPayload(const uint8_t*, std::size_t) { return false; }
