#include "nrv/FileWriting.h"

#include <unistd.h>

#include <cerrno>

namespace NRV {

bool writeWhole(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(descriptor, text.data() + written, text.size() - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            if (put == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

}  // namespace NRV
