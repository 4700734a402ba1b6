/*
 * Fills the caller's buffer with bytes read from /dev/urandom. It throws if the device cannot be
 * opened, and otherwise keeps reading until every requested byte has arrived.
 */
#include "LoraApp/Entropy.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace NRV {
namespace LoRa {

void readEntropy(uint8_t* buffer, std::size_t length) {
    std::FILE* file = std::fopen("/dev/urandom", "rbe");
    if (file == nullptr) throw std::runtime_error("Could not open entropy file");
    std::size_t done = 0;
    while (done < length) {
        done += std::fread(buffer + done, 1, length - done, file);
        if (done < length) {
            // A short read leaves the stream's error or end flag set, so the flag is cleared
            // before sleeping 30 ms and retrying. The retries have no limit.
            std::clearerr(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    std::fclose(file);
}

}  // namespace LoRa
}  // namespace NRV
