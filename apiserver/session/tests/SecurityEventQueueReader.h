#pragma once
// Reads the security events that the code under test posts, from a queue of
// its own (a unique name per reader), as the raw records that travel on it.
#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nrv/SecurityEvent.h>

namespace NRV {
namespace Testing {

class SecurityEventQueueReader {
public:
    SecurityEventQueueReader() {
        static int count = 0;
        m_name = "/nrv-test-events-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        const char* previous = std::getenv(SecurityEventQueue::NAME_VARIABLE);
        if (previous != nullptr) m_previous = previous;
        ::setenv(SecurityEventQueue::NAME_VARIABLE, m_name.c_str(), 1);
        ::mq_unlink(m_name.c_str());
    }
    ~SecurityEventQueueReader() {
        ::mq_unlink(m_name.c_str());
        ::setenv(SecurityEventQueue::NAME_VARIABLE, m_previous.c_str(), 1);
    }
    SecurityEventQueueReader(const SecurityEventQueueReader&) = delete;
    SecurityEventQueueReader& operator=(const SecurityEventQueueReader&) = delete;

    const std::string& name() const { return m_name; }

    // Every record waiting, oldest first, as the bytes received (a message of
    // another size is kept as it came, so that its size shows).
    std::vector<std::string> drain() const {
        std::vector<std::string> records;
        const mqd_t queue = ::mq_open(m_name.c_str(), O_RDONLY | O_NONBLOCK);
        if (queue == static_cast<mqd_t>(-1)) return records;
        struct mq_attr attributes;
        ::mq_getattr(queue, &attributes);
        std::string buffer(static_cast<std::size_t>(attributes.mq_msgsize), '\0');
        for (;;) {
            const ssize_t got = ::mq_receive(queue, &buffer[0], buffer.size(), nullptr);
            if (got < 0) break;
            records.emplace_back(buffer.data(), static_cast<std::size_t>(got));
        }
        ::mq_close(queue);
        return records;
    }

    // The queue's permission bits and attributes; false when it does not exist.
    bool inspect(unsigned& mode, long& maxMessages, long& messageSize) const {
        const mqd_t queue = ::mq_open(m_name.c_str(), O_RDONLY | O_NONBLOCK);
        if (queue == static_cast<mqd_t>(-1)) return false;
        struct stat info;
        struct mq_attr attributes;
        const bool ok = ::fstat(queue, &info) == 0 && ::mq_getattr(queue, &attributes) == 0;
        ::mq_close(queue);
        mode = info.st_mode & 07777;
        maxMessages = attributes.mq_maxmsg;
        messageSize = attributes.mq_msgsize;
        return ok;
    }

private:
    std::string m_name;
    std::string m_previous;
};

// A record as the alert daemon expects it, built byte by byte: little-endian
// kind and code, then the texts at their offsets, zero everywhere else.
inline std::string expectedRecord(int32_t kind, int32_t code, const std::string& user = "",
                                  const std::string& address = "", const std::string& detail = "") {
    std::string record(392, '\0');
    for (int i = 0; i < 4; ++i) {
        record[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<uint32_t>(kind) >> (8 * i)) & 0xff);
        record[static_cast<std::size_t>(4 + i)] = static_cast<char>((static_cast<uint32_t>(code) >> (8 * i)) & 0xff);
    }
    record.replace(8, user.size(), user);
    record.replace(136, address.size(), address);
    record.replace(200, detail.size(), detail);
    return record.substr(0, 392);
}

}  // namespace Testing
}  // namespace NRV
