#include "ConsoleTransport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "Database/Exception.h"
#include "Process/ConsoleService.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

constexpr std::size_t RECEIVE_SIZE = 16384;
constexpr uint16_t DEFAULT_CONSOLE_PORT = 6677;
// After a server exception the command thread holds off this long.
constexpr uint64_t EXCEPTION_PAUSE_MS = 1000;

uint16_t consolePort() {
    const Json::Value& config = networkServerConfig();
    const Json::Value& port = config["udp"]["consolePort"];
    if (port.isUInt() && port.asUInt() > 0 && port.asUInt() <= 65535) return static_cast<uint16_t>(port.asUInt());
    return DEFAULT_CONSOLE_PORT;
}

// The exception's text when its level is printable (logged at that level),
// else empty.
std::string exceptionText(const char* prefix, const Exception& exception) {
    const int level = exception.getKind() == Exception::KIND ? NRV::Logger::ERROR_LEVEL : exception.getKind();
    if (!NRV::Logger::isPrintable(level)) return std::string();
    return logThreadExceptionAtItsLevel(prefix, exception);
}

bool bindCommandSocket(UdpSocket& socket) {
    const uint16_t port = consolePort();
    while (!socket.bind(port, false, UdpSocket::LOOPBACK)) {
        NRV_LOG_WARNING("UDP command port failed to open [%s], retrying...", socket.lastError().text.c_str());
        if (!sleepUnlessStopping(1000)) return false;
    }
    NRV_LOG_INFO("Console listening on %s:%u", UdpSocket::LOOPBACK, static_cast<unsigned>(port));
    return true;
}

// One command from `peer` (UDP) or standard input (peer null). False after
// "quit".
bool serveLine(const std::string& line, const sockaddr_in* peer) {
    ConsoleOutput& console = consoleOutput();
    std::lock_guard<std::mutex> guard(console.lock());
    if (peer) console.setReplyPeer(*peer);
    else console.clearReplyPeer();
    // A fresh parser per line: an include run by an earlier command must not
    // name its file in a later command's error report.
    CommandParser parser;
    bool goOn = true;
    try {
        ProcessCommand(parser, line);
    } catch (const CommandParser::SyntaxError&) {
        // Answered already. Commands that other clients queued behind it are
        // still answered, each in turn.
        if (peer) NRV_LOG_WARNING("UDP command syntax error");
        else NRV_LOG_ERROR("Console command syntax error");
    } catch (const CommandParser::QuitCommand&) {
        goOn = false;
    } catch (const Exception& exception) {
        const std::string text = exceptionText(peer ? "Remote CLI exception : " : "Console exception : ", exception);
        if (!text.empty()) {
            if (peer) ConsoleWriteText(text + "\n");
            else std::fprintf(stderr, "%s\n", text.c_str());
        }
        sleepUnlessStopping(EXCEPTION_PAUSE_MS);
    } catch (const std::exception& exception) {
        // A handler's fault must not take the server down with it.
        const std::string text = std::string(peer ? "Remote CLI exception : " : "Console exception : ") + exception.what();
        NRV_LOG_ERROR("%s", NRV::Text::forLog(text).c_str());
        if (peer) ConsoleWriteText(text + "\n");
        else std::fprintf(stderr, "%s\n", text.c_str());
    }
    console.clearReplyPeer();
    return goOn;
}

// Reads standard input a piece at a time so the stop flag is seen within
// 100 ms; a line is complete at LF.
class StandardInputLines {
public:
    // True with a line; false when the process stops or input ended.
    bool next(std::string& line) {
        while (!isProcessStopping()) {
            const std::size_t newline = m_pending.find('\n');
            if (newline != std::string::npos) {
                line = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return true;
            }
            if (m_ended) {
                if (m_pending.empty()) return false;
                line.swap(m_pending);
                m_pending.clear();
                return true;
            }
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&input, 1, 100);
            if (ready < 0 && errno != EINTR) m_ended = true;
            if (ready <= 0) continue;
            char buffer[4096];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count > 0) m_pending.append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR) m_ended = true;
        }
        return false;
    }

private:
    std::string m_pending;
    bool m_ended = false;
};

void writeFromOtherThread(const std::string& text) { consoleOutput().write(text); }

const bool serviceInstalled = [] {
    ConsoleService service;
    service.standardInputThread = ConsoleThread;
    service.udpThread = RemoteCliThread;
    service.write = writeFromOtherThread;
    installConsoleService(service);
    return true;
}();

}  // namespace

void* RemoteCliThread(void*) {
    UdpSocket& socket = consoleOutput().commandSocket();
    if (!bindCommandSocket(socket)) return nullptr;
    // One NUL more than the largest datagram, so the text always ends.
    std::vector<char> buffer(RECEIVE_SIZE + 1);
    while (!isProcessStopping()) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        sockaddr_in peer{};
        const ssize_t length = socket.receive(peer, buffer.data(), RECEIVE_SIZE);
        if (length <= 0) continue;
        NRV_LOG_TRACE("Parse message %d bytes", static_cast<int>(length));
        if (!serveLine(std::string(buffer.data()), &peer)) {
            requestProcessStop();
            break;
        }
    }
    return nullptr;
}

void* ConsoleThread(void*) {
    StandardInputLines input;
    std::string line;
    while (input.next(line)) {
        if (!serveLine(line, nullptr)) return nullptr;
    }
    // Input ended: the server goes on; the thread waits for the stop.
    while (sleepUnlessStopping(1000)) {
    }
    return nullptr;
}
