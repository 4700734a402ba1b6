#pragma once
// A request body held in pieces (see SessionHandler::STDIN_CHUNK_SIZE), read
// as one run of bytes: searches and copies cross the seams between pieces,
// so a boundary or a part may straddle them. Pieces already consumed can be
// given back while the rest is still read.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace NRV {
namespace API {

class MultipartBody {
public:
    static const uint64_t NOT_FOUND = UINT64_MAX;

    explicit MultipartBody(std::vector<std::string>& pieces);

    uint64_t size() const { return m_size; }
    // The first position at or after `from` where `needle` begins.
    uint64_t find(const std::string& needle, uint64_t from) const;
    bool startsWith(const std::string& text, uint64_t at) const;
    char at(uint64_t position) const;
    // The bytes in [from, to): meant for short runs such as header lines.
    std::string copy(uint64_t from, uint64_t to) const;
    // Writes the bytes in [from, to) to a file descriptor, piece by piece;
    // false when a write failed.
    bool write(int fd, uint64_t from, uint64_t to) const;
    // Gives back the memory of the pieces that end at or before `position`;
    // nothing before it may be read again.
    void releaseBefore(uint64_t position);

private:
    std::size_t pieceOf(uint64_t position) const;
    // Hands the bytes in [from, to) to `take` a run within one piece at a
    // time. `take` answers how many bytes it took (the rest of the run comes
    // again) or a negative number to stop; false when it stopped.
    bool eachRun(uint64_t from, uint64_t to, const std::function<ssize_t(const char*, std::size_t)>& take) const;

    std::vector<std::string>& m_pieces;
    // Where each piece begins in the body.
    std::vector<uint64_t> m_starts;
    uint64_t m_size;
};

}  // namespace API
}  // namespace NRV
