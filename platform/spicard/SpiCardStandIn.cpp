// Stand-in of the LoRa accessory card behind the kernel's spidev driver, for
// machines without the card. Loaded into a program (LD_PRELOAD, or linked
// into a test), it answers the spidev ioctls made on the private root's
// "<root>/dev/spidev*" files, which are plain files there:
//  - mode, speed, bit order and word size are kept per open descriptor and
//    read back as set;
//  - one-transfer messages act on a flash chip whose content is the device
//    file itself (bytes past its end read FF): AB release from power-down,
//    06 write enable, 60 chip erase and 02 page program (both only after a
//    write enable, as the chip ignores them otherwise), 0B fast read and 90
//    identification;
//  - three-byte (and two-byte) transfers are the FPGA's register accesses:
//    register 1 of target 1 answers the version written in decimal in the
//    file "<device>.version" beside the device (FF without that file, as an
//    empty bus reads), every other register answers 00;
//  - writes to a sysfs file named "creset" inside the root are recorded.
// Every transfer, setting and reset write is appended, in order, to
// "<root>/calls/spicard.log" (see logLine below for the line formats).
//
// Faults a test switches on with files beside the device:
//  - "<device>.short": transfers are answered one byte short (only those
//    whose first byte is the hex value in the file, when it holds one);
//  - "<device>.stuck": a chip erase leaves one byte at 00 in page 0;
//  - "<device>.noid": identification reads FF FF.
//
// Descriptors outside "<root>/dev/" pass through to the real calls untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Settings {
    uint8_t mode = 0;
    uint32_t speed = 500000;
    uint8_t lsbFirst = 0;
    uint8_t bitsPerWord = 8;
};

std::mutex settingsLock;
std::map<int, Settings> settingsByDescriptor;

using IoctlFunction = int (*)(int, unsigned long, ...);
using CloseFunction = int (*)(int);
using WriteFunction = ssize_t (*)(int, const void*, size_t);

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string root() {
    const char* value = std::getenv("NRV_ROOT");
    std::string text = value != nullptr ? value : "";
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return std::string();
    return std::string(target, static_cast<std::size_t>(length));
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The device path when `fd` is one of the root's spidev files, else "".
std::string standInDevice(int fd) {
    const std::string base = root();
    if (base.empty()) return std::string();
    const std::string path = pathOf(fd);
    const std::string folder = base + "/dev/";
    if (path.compare(0, folder.size(), folder) != 0) return std::string();
    if (baseName(path).compare(0, 6, "spidev") != 0) return std::string();
    return path;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string readSmallFile(const std::string& path) {
    std::string content;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[256];
        const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
        content.assign(buffer, length);
        std::fclose(file);
    }
    return content;
}

// Lines of calls/spicard.log:
//   set <device> mode|speed|lsb|bits <value>
//   spi <device> <speed> <bits> <cs_change> <transmitted bytes in hex>
//   creset <board path> <written text>
void logLine(const std::string& line) {
    const std::string base = root();
    if (base.empty()) return;
    ::mkdir((base + "/calls").c_str(), 0755);
    if (FILE* file = std::fopen((base + "/calls/spicard.log").c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string hex(const uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

uint8_t flashByte(int fd, uint32_t address) {
    uint8_t value = 0xFF;
    if (::pread(fd, &value, 1, address) != 1) value = 0xFF;
    return value;
}

void setFlashByte(int fd, uint32_t address, uint8_t value) {
    if (::pwrite(fd, &value, 1, address) != 1) std::perror("spicard stand-in: flash write");
}

uint32_t address(const uint8_t* tx) { return (uint32_t(tx[1]) << 16) | (uint32_t(tx[2]) << 8) | tx[3]; }

// The write enable latch outlives the descriptor (every flash command opens
// the device anew), so it is kept as a file beside the device.
bool takeWriteEnable(const std::string& device) { return ::unlink((device + ".wel").c_str()) == 0; }

void actAsFlash(int fd, const std::string& device, const uint8_t* tx, uint8_t* rx, std::size_t length) {
    switch (tx[0]) {
    case 0x06: {
        if (FILE* latch = std::fopen((device + ".wel").c_str(), "w")) std::fclose(latch);
        break;
    }
    case 0x60:
        if (!takeWriteEnable(device)) break;
        if (::ftruncate(fd, 0) != 0) std::perror("spicard stand-in: erase");
        if (exists(device + ".stuck")) setFlashByte(fd, 0x10, 0x00);
        break;
    case 0x02:
        if (length < 4 || !takeWriteEnable(device)) break;
        // Programming only clears bits and wraps inside the page, as the chip does.
        for (std::size_t i = 4; i < length; ++i) {
            const uint32_t base = address(tx);
            const uint32_t target = (base & ~0xFFu) | ((base + uint32_t(i - 4)) & 0xFFu);
            setFlashByte(fd, target, flashByte(fd, target) & tx[i]);
        }
        break;
    case 0x0B:
        if (length < 5) break;
        for (std::size_t i = 5; i < length; ++i) rx[i] = flashByte(fd, address(tx) + uint32_t(i - 5));
        break;
    case 0x90:
        if (length < 6) break;
        rx[4] = exists(device + ".noid") ? 0xFF : 0xEF;
        rx[5] = exists(device + ".noid") ? 0xFF : 0x17;
        break;
    default:
        break;
    }
}

void actAsFpga(const std::string& device, const uint8_t* tx, uint8_t* rx, std::size_t length) {
    const bool targeted = length == 3;
    const uint8_t target = targeted ? tx[0] : 0;
    const uint8_t registerByte = targeted ? tx[1] : tx[0];
    if (registerByte & 0x80) return;  // a write: the log line records it
    uint8_t value = 0x00;
    if (target == 1 && registerByte == 1) {
        const std::string version = readSmallFile(device + ".version");
        value = version.empty() ? 0xFF : uint8_t(std::strtoul(version.c_str(), nullptr, 10));
    }
    rx[length - 1] = value;
}

int transfer(int fd, const std::string& device, const spi_ioc_transfer& message) {
    const std::size_t length = message.len;
    const auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(message.tx_buf));
    auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(message.rx_buf));
    if (length == 0 || tx == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::vector<uint8_t> answer(length, 0x00);
    const std::string name = baseName(device);
    logLine("spi " + name + " " + std::to_string(message.speed_hz) + " " + std::to_string(message.bits_per_word) +
            " " + std::to_string(message.cs_change) + " " + hex(tx, length));

    if (exists(device + ".short")) {
        const std::string only = readSmallFile(device + ".short");
        if (only.find_first_not_of(" \n") == std::string::npos || std::strtoul(only.c_str(), nullptr, 16) == tx[0]) {
            return int(length) - 1;
        }
    }
    if (length == 2 || length == 3) {
        actAsFpga(device, tx, answer.data(), length);
    } else {
        actAsFlash(fd, device, tx, answer.data(), length);
    }
    if (rx != nullptr) std::memcpy(rx, answer.data(), length);
    return int(length);
}

template <typename Value>
int setting(const std::string& device, bool write, Value* argument, Value& kept, const char* name) {
    if (argument == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (write) {
        kept = *argument;
        logLine("set " + baseName(device) + " " + name + " " + std::to_string(unsigned(kept)));
    } else {
        *argument = kept;
    }
    return 0;
}

int spiIoctl(int fd, const std::string& device, unsigned long request, void* argument) {
    if (request == SPI_IOC_MESSAGE(1)) return transfer(fd, device, *static_cast<spi_ioc_transfer*>(argument));
    std::lock_guard<std::mutex> hold(settingsLock);
    Settings& kept = settingsByDescriptor[fd];
    switch (request) {
    case SPI_IOC_WR_MODE:
    case SPI_IOC_RD_MODE:
        return setting(device, request == SPI_IOC_WR_MODE, static_cast<uint8_t*>(argument), kept.mode, "mode");
    case SPI_IOC_WR_MAX_SPEED_HZ:
    case SPI_IOC_RD_MAX_SPEED_HZ:
        return setting(device, request == SPI_IOC_WR_MAX_SPEED_HZ, static_cast<uint32_t*>(argument), kept.speed,
                       "speed");
    case SPI_IOC_WR_LSB_FIRST:
    case SPI_IOC_RD_LSB_FIRST:
        return setting(device, request == SPI_IOC_WR_LSB_FIRST, static_cast<uint8_t*>(argument), kept.lsbFirst,
                       "lsb");
    case SPI_IOC_WR_BITS_PER_WORD:
    case SPI_IOC_RD_BITS_PER_WORD:
        return setting(device, request == SPI_IOC_WR_BITS_PER_WORD, static_cast<uint8_t*>(argument),
                       kept.bitsPerWord, "bits");
    default:
        errno = ENOTTY;
        return -1;
    }
}

}  // namespace

extern "C" {

// Lets a test make sure the stand-in is in place before it trusts a result.
int nrv_spicard_loaded() { return 1; }

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC) {
        const std::string device = standInDevice(fd);
        if (!device.empty()) return spiIoctl(fd, device, request, argument);
    }
    static const IoctlFunction real = next<IoctlFunction>("ioctl");
    return real(fd, request, argument);
}

int close(int fd) {
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        settingsByDescriptor.erase(fd);
    }
    static const CloseFunction real = next<CloseFunction>("close");
    return real(fd);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static const WriteFunction real = next<WriteFunction>("write");
    const std::string base = root();
    if (!base.empty() && fd > 2) {
        const std::string path = pathOf(fd);
        if (baseName(path) == "creset" && path.compare(0, base.size() + 1, base + "/") == 0) {
            logLine("creset " + path.substr(base.size()) + " " +
                    std::string(static_cast<const char*>(buffer), count));
        }
    }
    return real(fd, buffer, count);
}

}  // extern "C"
