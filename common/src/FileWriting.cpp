/*
 * Writes a buffer in full, repeating write after partial writes or EINTR, and returns false with
 * errno set on any other failure.
 */
#include "nrv/FileWriting.h"

#include <unistd.h>

#include <cerrno>

namespace NRV {

bool writeWhole(int descriptor, const char* data, std::size_t length) {
    std::size_t written = 0;
    while (written < length) {
        const ssize_t put = ::write(descriptor, data + written, length - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero return sets no errno, so EIO gives callers one to read.
            if (put == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

bool writeWhole(int descriptor, const std::string& text) { return writeWhole(descriptor, text.data(), text.size()); }

}  // namespace NRV
