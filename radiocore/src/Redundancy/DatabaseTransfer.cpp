/*
 * Sends a database file over a redundancy link and receives such a transfer back into a file. The
 * sender opens with a header datagram carrying the frame count, file size and MD5 text, then sends
 * numbered frames of up to PAYLOAD_SIZE bytes, resending each one until it is acknowledged. The
 * header is acknowledged with the frame count, and each frame with its own number. The receiver
 * validates the header, acknowledges every data frame and a repeated header, writes frames
 * strictly in order and finally compares the MD5 of the written file. Both sides give up when the
 * process is stopping, when an answer or frame times out, or when the repeat limit is reached.
 */
#include "Redundancy/DatabaseTransfer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "Process/StopFlag.h"
#include "Redundancy/RedundancyLink.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

using RedundancyProtocol::Datagram;
using RedundancyProtocol::PAYLOAD_SIZE;

namespace {

// Closes a descriptor when it goes.
class FileDescriptor {
public:
    // Owns the descriptor; a negative value means there is none to close.
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_descriptor; }
    // Gives up ownership before closing, so the destructor never closes twice. It returns true
    // when nothing was held, and otherwise reports close failures, which matter after writing.
    bool closeNow() {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor < 0 || ::close(descriptor) == 0;
    }

private:
    int m_descriptor;
};

// Loops over short reads until count bytes arrive or end of file. At end of file got is less than
// count. A read error returns false, even if some bytes were already read into got.
bool readFully(int descriptor, uint8_t* data, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t length = ::read(descriptor, data + got, count - got);
        if (length < 0) return false;
        if (length == 0) break;
        got += static_cast<std::size_t>(length);
    }
    return true;
}

bool writeFully(int descriptor, const uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t length = ::write(descriptor, data, count);
        // A zero-length write counts as failure, so the loop cannot spin forever.
        if (length <= 0) return false;
        data += length;
        count -= static_cast<std::size_t>(length);
    }
    return true;
}

// Accepts only the form md5OfFile produces: exactly 32 lowercase hexadecimal digits, so uppercase
// text is refused.
bool isMd5Text(const std::string& text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The bytes frame `number` (from 1) of a file of `fileSize` bytes carries.
uint64_t frameBytes(uint64_t number, uint64_t fileSize) {
    const uint64_t start = (number - 1) * PAYLOAD_SIZE;
    return fileSize - start < PAYLOAD_SIZE ? fileSize - start : PAYLOAD_SIZE;
}

// Sends the datagram until the peer acknowledges `expected`; `repeats`
// counts the sends beyond the first. False once it reached `limit`.
bool sendUntilAcknowledged(RedundancyLink& link, const Datagram& datagram, uint64_t expected, unsigned& repeats,
                           unsigned limit, uint64_t answerTimeoutMs, bool logDrops) {
    // Both a timeout and an acknowledgement of a different number lead to a resend. repeats is not
    // reset here, so the caller decides where the count starts.
    link.send(datagram);
    for (;;) {
        uint64_t ack = 0;
        if (link.receiveAck(ack, answerTimeoutMs) && ack == expected) return true;
        if (++repeats >= limit || isProcessStopping()) return false;
        if (logDrops) {
            NRV_LOG_TRACE("Frame %lld dropped %lld times", static_cast<long long>(expected),
                          static_cast<long long>(repeats));
        }
        link.send(datagram);
    }
}

}  // namespace

namespace DatabaseTransfer {

// Ceiling division: 0 bytes give 0 frames, and PAYLOAD_SIZE + 1 bytes give 2 frames.
uint64_t frameCountFor(uint64_t fileSize) { return (fileSize + PAYLOAD_SIZE - 1) / PAYLOAD_SIZE; }

// Returns an empty string if opening, reading or any digest step fails.
std::string md5OfFile(const std::string& boardPath) {
    FileDescriptor file(::open(NRV::Paths::map(boardPath).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::string();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::string();
    std::vector<uint8_t> block(PAYLOAD_SIZE);
    for (;;) {
        std::size_t got = 0;
        if (!readFully(file.get(), block.data(), block.size(), got)) return std::string();
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), block.data(), got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
    // Each digest byte becomes two characters, high nibble first.
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
        text += HEX[digest[index] >> 4];
        text += HEX[digest[index] & 0x0F];
    }
    return text;
}

bool send(RedundancyLink& link, const std::string& boardPath, uint64_t answerTimeoutMs) {
    NRV_LOG_INFO("Db sync requested");
    FileDescriptor file(::open(NRV::Paths::map(boardPath).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        NRV_LOG_ERROR("Unable to open db file");
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    const uint64_t frameCount = frameCountFor(fileSize);

    Datagram header;
    header.type = RedundancyProtocol::DATABASE_HEADER;
    header.number = frameCount;
    header.size = fileSize;
    // If hashing fails the text is empty, and the receiver then refuses the header through
    // isMd5Text.
    header.setPayloadText(md5OfFile(boardPath));
    unsigned repeats = 0;
    if (!sendUntilAcknowledged(link, header, frameCount, repeats, HEADER_REPEATS, answerTimeoutMs, false)) {
        return false;
    }

    Datagram frame;
    frame.type = RedundancyProtocol::DATA_FRAME;
    frame.payload.resize(PAYLOAD_SIZE);
    for (uint64_t number = 1; number <= frameCount; ++number) {
        std::size_t got = 0;
        // The expected size comes from fstat at open time. A file that shrank gives a short read,
        // and one that grew fills the last frame beyond its expected size.
        if (!readFully(file.get(), frame.payload.data(), PAYLOAD_SIZE, got) || got != frameBytes(number, fileSize)) {
            // The file changed under us: what went out so far is no database.
            NRV_LOG_ERROR("File not sent\n");
            NRV_LOG_ERROR("Backup initialization failed");
            return false;
        }
        frame.number = number;
        frame.size = got;
        // The payload is cut to the bytes read, so the last frame goes out short. It is restored
        // to full size below, ready for the next read.
        frame.payload.resize(got);
        if (!sendUntilAcknowledged(link, frame, number, repeats, FRAME_REPEATS, answerTimeoutMs, true)) {
            NRV_LOG_ERROR("File not sent\n");
            NRV_LOG_ERROR("Backup initialization failed");
            return false;
        }
        frame.payload.resize(PAYLOAD_SIZE);
        // Each frame gets its own FRAME_REPEATS budget. The header's repeats are counted only up
        // to this first reset.
        repeats = 0;
    }
    NRV_LOG_INFO("Db sync complete");
    return true;
}

bool receive(RedundancyLink& link, const Datagram& header, const std::string& boardPath, uint64_t answerTimeoutMs) {
    if (header.type != RedundancyProtocol::DATABASE_HEADER) return false;
    const uint64_t frameCount = header.number;
    const uint64_t fileSize = header.size;
    const std::string checksum = header.payloadText();
    NRV_LOG_TRACE("Total db sync frames: %llu, checksum %s", static_cast<unsigned long long>(frameCount),
                  NRV::Text::forLog(checksum).c_str());
    // A zero frame count is refused, so an empty file cannot be received. The count must also
    // match the size exactly, under the same ceiling division the sender uses.
    if (frameCount == 0 || fileSize > MAXIMUM_FILE_SIZE || frameCount != frameCountFor(fileSize) ||
        !isMd5Text(checksum)) {
        NRV_LOG_ERROR("Db sync refused: %llu frames for %llu bytes, checksum '%s'",
                      static_cast<unsigned long long>(frameCount), static_cast<unsigned long long>(fileSize),
                      NRV::Text::forLog(checksum).c_str());
        return false;
    }
    // Without O_CREAT the target file must already exist. O_NOFOLLOW refuses a symbolic link as
    // its last component, and O_TRUNC discards the old contents only once opening succeeds.
    FileDescriptor file(::open(NRV::Paths::map(boardPath).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        NRV_LOG_ERROR("Db sync failed, cannot write %s", boardPath.c_str());
        return false;
    }
    // The header is acknowledged only after the file is open, so the sender starts frames only
    // when they can be written.
    link.sendAck(frameCount);

    const uint64_t frameWaitMs = answerTimeoutMs * FRAME_WAIT_ANSWER_TIMES;
    Datagram frame;
    uint64_t expected = 1;
    while (expected <= frameCount) {
        if (isProcessStopping() || !link.receive(frame, frameWaitMs)) {
            NRV_LOG_ERROR("Db sync failed, frame %llu of %llu did not arrive",
                          static_cast<unsigned long long>(expected), static_cast<unsigned long long>(frameCount));
            return false;
        }
        if (frame.type == RedundancyProtocol::DATABASE_HEADER) {
            // Our acknowledgement of the header was lost.
            link.sendAck(frameCount);
            continue;
        }
        if (frame.type != RedundancyProtocol::DATA_FRAME) continue;
        // Every data frame is acknowledged before its order is checked. This lets a resent frame
        // that was already written still release a sender waiting on that number, while duplicates
        // and out-of-order frames are not written.
        link.sendAck(frame.number);
        if (frame.number != expected) continue;
        if (frame.size != frameBytes(expected, fileSize)) {
            NRV_LOG_ERROR("Db sync failed, frame %llu holds %llu bytes", static_cast<unsigned long long>(expected),
                          static_cast<unsigned long long>(frame.size));
            return false;
        }
        if (!writeFully(file.get(), frame.payload.data(), static_cast<std::size_t>(frame.size))) {
            NRV_LOG_ERROR("Db sync failed, cannot write %s", boardPath.c_str());
            return false;
        }
        ++expected;
    }
    // Closing before hashing catches write errors reported at close, because md5OfFile reopens the
    // file by path.
    if (!file.closeNow()) {
        NRV_LOG_ERROR("Db sync failed, cannot write %s", boardPath.c_str());
        return false;
    }
    if (md5OfFile(boardPath) != checksum) {
        NRV_LOG_ERROR("Db sync failed, checksum mismatch");
        return false;
    }
    NRV_LOG_TRACE("Db sync complete");
    return true;
}

}  // namespace DatabaseTransfer
