/*
 * Wraps a Linux spidev device: openDevice opens and configures it and allocates a SpiHandle,
 * transfer sends one full-duplex message through SPI_IOC_MESSAGE, and closeHandle closes the
 * descriptor and deletes the handle. registerWrite and registerRead frame the FPGA's register
 * accesses as short transfers on such a handle. fpgaHandle is one function-local static pointer
 * shared by the whole process; openDevice can fill it, and closeFpgaHandle closes it and sets it
 * back to null.
 */
#include "SpiDevice.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ErrorCodes.h"
#include "nrv/Paths.h"

namespace FpgaFlash {

namespace {

template <typename Value>
bool setAndReadBack(int fd, unsigned long writeRequest, unsigned long readRequest, Value wanted) {
    Value value = wanted;
    if (::ioctl(fd, writeRequest, &value) < 0) return false;
    return ::ioctl(fd, readRequest, &value) >= 0;
}

}  // namespace

int openDevice(const std::string& boardPath, SpiHandle** handle) {
    if (handle == nullptr) return MISSING_ARGUMENT;
    const int fd = ::open(NRV::Paths::map(boardPath).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return DEVICE_OPEN_FAILED;
    // The four settings are applied in order and && stops at the first failure, after which the
    // descriptor is closed and *handle is left untouched.
    const bool configured = setAndReadBack<uint8_t>(fd, SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, SPI_MODE_3) &&
                            setAndReadBack<uint32_t>(fd, SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ,
                                                     SPI_SPEED_HZ) &&
                            setAndReadBack<uint8_t>(fd, SPI_IOC_WR_LSB_FIRST, SPI_IOC_RD_LSB_FIRST, 0) &&
                            setAndReadBack<uint8_t>(fd, SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, 0);
    if (!configured) {
        ::close(fd);
        return DEVICE_OPEN_FAILED;
    }
    *handle = new SpiHandle;
    (*handle)->fd = fd;
    return SUCCESS;
}

int closeHandle(SpiHandle* handle) {
    if (handle == nullptr) return MISSING_ARGUMENT;
    const int result = ::close(handle->fd);
    // The handle is deleted even when close fails, so the caller must not use it again in either
    // case.
    delete handle;
    return result == 0 ? SUCCESS : CLOSE_FAILED;
}

int transfer(SpiHandle* handle, const uint8_t* tx, uint8_t* rx, std::size_t length, uint32_t speedHz,
             uint8_t bitsPerWord, bool csChange) {
    if (handle == nullptr || tx == nullptr) return MISSING_ARGUMENT;
    spi_ioc_transfer message;
    std::memset(&message, 0, sizeof message);
    message.tx_buf = reinterpret_cast<uintptr_t>(tx);
    message.rx_buf = reinterpret_cast<uintptr_t>(rx);
    message.len = static_cast<uint32_t>(length);
    message.speed_hz = speedHz;
    message.bits_per_word = bitsPerWord;
    message.cs_change = csChange ? 1 : 0;
    const int sent = ::ioctl(handle->fd, SPI_IOC_MESSAGE(1), &message);
    // The ioctl returns the number of bytes moved, so both a short message and a failure (-1) give
    // TRANSFER_FAILED.
    return sent == static_cast<int>(length) ? SUCCESS : TRANSFER_FAILED;
}

SpiHandle*& fpgaHandle() {
    static SpiHandle* handle = nullptr;
    return handle;
}

int closeFpgaHandle() {
    SpiHandle*& handle = fpgaHandle();
    if (handle == nullptr) return CLOSE_FAILED;
    const int result = closeHandle(handle);
    handle = nullptr;
    return result == SUCCESS ? SUCCESS : CLOSE_FAILED;
}

int registerWrite(SpiHandle* handle, int mode, uint8_t target, uint8_t address, uint8_t value) {
    if (handle == nullptr) return MISSING_ARGUMENT;
    // The address byte's top bit is set for a write and cleared for a read; a targeted write of 1
    // to address 0 on target 1 sends {1, 0x80, 1}.
    const uint8_t targeted[] = {target, static_cast<uint8_t>(address | 0x80), value};
    const uint8_t plain[] = {static_cast<uint8_t>(address | 0x80), value};
    if (mode == TARGETED_MODE) return transfer(handle, targeted, nullptr, sizeof targeted, SPI_SPEED_HZ, 8, true);
    return transfer(handle, plain, nullptr, sizeof plain, SPI_SPEED_HZ, 8, true);
}

int registerRead(SpiHandle* handle, int mode, uint8_t target, uint8_t address, uint8_t* value) {
    if (handle == nullptr || value == nullptr) return MISSING_ARGUMENT;
    const bool targeted = mode == TARGETED_MODE;
    std::vector<uint8_t> tx;
    if (targeted) tx.push_back(target);
    tx.push_back(static_cast<uint8_t>(address & 0x7F));
    tx.push_back(0x00);
    std::vector<uint8_t> rx(tx.size(), 0);
    // Speed and word size 0 keep the settings from openDevice; the value arrives in the last
    // received byte, clocked in while the trailing 0x00 goes out, so reading address 1 on target 1
    // sends {1, 0x01, 0x00}.
    const int result = transfer(handle, tx.data(), rx.data(), tx.size(), 0, 0, true);
    if (result != SUCCESS) return result;
    *value = rx.back();
    return SUCCESS;
}

}  // namespace FpgaFlash
