/*
 * Presents a request body kept as a vector of string pieces as one continuous byte range. The
 * constructor records where each piece starts, and pieceOf maps a body position to its piece with
 * a binary search; at, startsWith, find, copy and write all build on that mapping. The pieces are
 * held by reference, so the caller's vector must outlive this object. releaseBefore frees consumed
 * pieces in place while their starts stay, so positions never shift.
 */
#include "session/MultipartBody.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace NRV {
namespace API {

// Each start is the sum of the sizes before it. For example, pieces of 3, 0 and 5 bytes give
// starts 0, 3 and 3 and a size of 8.
MultipartBody::MultipartBody(std::vector<std::string>& pieces) : m_pieces(pieces), m_size(0) {
    for (const std::string& piece : m_pieces) {
        m_starts.push_back(m_size);
        m_size += piece.size();
    }
}

std::size_t MultipartBody::pieceOf(uint64_t position) const {
    // The last piece that begins at or before the position (empty pieces
    // share their start with the next one and are skipped that way).
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    // With starts 0, 3, 3 and position 3, upper_bound points past the end (index 3), so piece 2 is
    // chosen and the empty piece is skipped. The position must lie below size().
    return static_cast<std::size_t>(after - m_starts.begin()) - 1;
}

char MultipartBody::at(uint64_t position) const {
    const std::size_t piece = pieceOf(position);
    return m_pieces[piece][static_cast<std::size_t>(position - m_starts[piece])];
}

bool MultipartBody::startsWith(const std::string& text, uint64_t at) const {
    // The length test subtracts from m_size instead of adding to `at`, so a large `at` cannot
    // overflow.
    if (at > m_size || m_size - at < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (this->at(at + i) != text[i]) return false;
    }
    return true;
}

uint64_t MultipartBody::find(const std::string& needle, uint64_t from) const {
    if (needle.empty() || from >= m_size) return NOT_FOUND;
    for (std::size_t piece = pieceOf(from); piece < m_pieces.size(); ++piece) {
        const std::string& bytes = m_pieces[piece];
        const uint64_t start = m_starts[piece];
        const std::size_t local = static_cast<std::size_t>(std::max(from, start) - start);
        // A match wholly inside this piece begins before any that crosses
        // into the next one.
        const std::size_t inside = bytes.find(needle, local);
        if (inside != std::string::npos) return start + inside;
        // Only the last needle.size()-1 bytes can start a match that crosses into later pieces.
        // For example, a 10-byte piece and a 4-byte needle give candidates 7 to 9, each checked
        // with startsWith.
        const std::size_t tail = bytes.size() >= needle.size() ? bytes.size() - needle.size() + 1 : 0;
        for (std::size_t candidate = std::max(local, tail); candidate < bytes.size(); ++candidate) {
            if (startsWith(needle, start + candidate)) return start + candidate;
        }
    }
    return NOT_FOUND;
}

bool MultipartBody::eachRun(uint64_t from, uint64_t to,
                            const std::function<ssize_t(const char*, std::size_t)>& take) const {
    to = std::min(to, m_size);
    for (uint64_t position = from; position < to;) {
        const std::size_t piece = pieceOf(position);
        const std::size_t local = static_cast<std::size_t>(position - m_starts[piece]);
        const std::size_t count = static_cast<std::size_t>(
            std::min<uint64_t>(m_pieces[piece].size() - local, to - position));
        const ssize_t taken = take(m_pieces[piece].data() + local, count);
        if (taken < 0) return false;
        // A partial take moves the position only by what was taken, so the rest of the run is
        // offered again.
        position += static_cast<uint64_t>(taken);
    }
    return true;
}

std::string MultipartBody::copy(uint64_t from, uint64_t to) const {
    std::string bytes;
    eachRun(from, to, [&bytes](const char* run, std::size_t count) {
        bytes.append(run, count);
        return static_cast<ssize_t>(count);
    });
    return bytes;
}

bool MultipartBody::write(int fd, uint64_t from, uint64_t to) const {
    return eachRun(from, to, [fd](const char* run, std::size_t count) {
        for (;;) {
            const ssize_t written = ::write(fd, run, count);
            // Retries only when interrupted; any other failure returns a negative count, which
            // stops eachRun.
            if (written >= 0 || errno != EINTR) return written;
        }
    });
}

void MultipartBody::releaseBefore(uint64_t position) {
    for (std::size_t piece = 0; piece < m_pieces.size(); ++piece) {
        // Stops at the first piece that reaches past the position. Swapping with an empty string
        // gives back the capacity, which clear() would keep.
        if (m_starts[piece] + m_pieces[piece].size() > position) break;
        // The recorded starts stay, so positions keep their meaning.
        std::string().swap(m_pieces[piece]);
    }
}

}  // namespace API
}  // namespace NRV
