#include "BusMessage.h"

#include <utility>

namespace {

// Pool chunk for a copied document: small, as an uplink event is a few
// hundred bytes; larger documents take larger chunks as they need them.
const size_t COPY_CHUNK_BYTES = 1024;

}  // namespace

BusMessage::BusMessage(int32_t type, int32_t subSystem, std::string id)
    : type(type), subSystem(subSystem), id(std::move(id)) {}

BusMessage::BusMessage(const BusMessage& other)
    : type(other.type),
      subSystem(other.subSystem),
      id(other.id),
      m_pool(new rapidjson::MemoryPoolAllocator<>(COPY_CHUNK_BYTES)),
      document(m_pool.get()) {
    document.CopyFrom(other.document, *m_pool);
}

BusMessage& BusMessage::operator=(const BusMessage& other) {
    if (this != &other) {
        BusMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::size_t BusMessage::heldBytes() const { return m_pool ? m_pool->Capacity() : 0; }
