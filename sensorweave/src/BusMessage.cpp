#include "BusMessage.h"

#include <utility>

namespace {

// Pool chunk: small, as an uplink event is a few hundred bytes; larger
// documents take larger chunks as they need them.
const size_t CHUNK_BYTES = 1024;

}  // namespace

BusMessage::BusMessage() : BusMessage(UplinkReceived, BUS_SUBSYSTEM_LORAWAN, std::string()) {}

BusMessage::BusMessage(int32_t type, int32_t subSystem, std::string id)
    : type(type),
      subSystem(subSystem),
      id(std::move(id)),
      m_pool(new rapidjson::MemoryPoolAllocator<>(CHUNK_BYTES)),
      document(m_pool.get()) {}

BusMessage::BusMessage(const BusMessage& other) : BusMessage(other.type, other.subSystem, other.id) {
    document.CopyFrom(other.document, *m_pool);
}

BusMessage& BusMessage::operator=(const BusMessage& other) {
    if (this != &other) {
        BusMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BusMessage& BusMessage::operator=(BusMessage&& other) noexcept {
    type = other.type;
    subSystem = other.subSystem;
    id = std::move(other.id);
    // The document first: its old values live in the pool it replaces.
    document = std::move(other.document);
    m_pool = std::move(other.m_pool);
    return *this;
}

std::size_t BusMessage::heldBytes() const { return m_pool ? m_pool->Capacity() : 0; }
