#pragma once
// A JSON document whose first few kilobytes live inside the object itself.
//
// A plain rapidjson document takes its memory from the heap in 64 KiB
// blocks. The documents of an uplink (the forwarder's datagram, the frame's
// metadata, each event) hold a few hundred bytes to a few kilobytes and live
// for one packet; a block that large per document made malloc sweep its
// free lists every time. Larger documents still grow, in smaller blocks.
#include <rapidjson/document.h>

#include <cstddef>

namespace InlineJson {

constexpr std::size_t INLINE_BYTES = 8192;

// Holds the buffer and its allocator; a base so that both exist before the
// document that uses them and outlive it.
class Pool {
protected:
    Pool() : m_allocator(m_buffer, sizeof m_buffer, INLINE_BYTES) {}

    alignas(std::max_align_t) char m_buffer[INLINE_BYTES];
    rapidjson::MemoryPoolAllocator<> m_allocator;
};

}  // namespace InlineJson

class InlineJsonDocument : private InlineJson::Pool, public rapidjson::Document {
public:
    explicit InlineJsonDocument(rapidjson::Type type = rapidjson::kNullType) : Pool(), rapidjson::Document(type, &m_allocator) {}
    // The document points into this object's own buffer.
    InlineJsonDocument(const InlineJsonDocument&) = delete;
    InlineJsonDocument& operator=(const InlineJsonDocument&) = delete;
};
