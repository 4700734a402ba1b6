// radioctl: sends one command line to the network server's console port and
// prints the answer as it arrives.
//
//   radioctl [-p PORT] [-w MS|-t MS] [-s MS] -x WORD...
//   radioctl [-p PORT] [-t MS] --stats-reset      the line "stats reset"
//   radioctl [-p PORT] [-t MS] -j -s              the line "stats"
//   radioctl --version                            prints the tool's version; the
//                                                 API checks with it that the tool is there
//
// The words after -x make the command line (joined by blanks). -t is -w by
// the name the board's scripts use; -j (JSON answer) is what the console
// answers anyway. A "-s" without a number after it asks for the statistics. The answer has
// no end marker of its own: a "ping" sent right behind the command marks its
// end, as the console answers one client's lines in turn. Without that mark
// (a console that stopped) the answer ends when no datagram came for the
// silence time (-s, default 300 ms) after the first one, or when none came at
// all within the wait time (-w, default 3000 ms). The port is -p, else the environment's
// RADIOCORE_CONSOLE_PORT (so that every caller follows a server moved to
// another console port), else 6677. The exit status is 1 when nothing
// listens on the port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const VERSION = "1.0.0";
const char* const END_MARK_LINE = "ping";
const char* const END_MARK_ANSWER = "NRV KELP Server is alive\n";

void usage() {
    std::fprintf(stderr,
                 "usage: radioctl [-p PORT] [-w MS] [-s MS] -x COMMAND...\n"
                 "       radioctl [-p PORT] [-t MS] --stats-reset | -j -s\n");
}

bool number(const char* text, long minimum, long maximum, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= minimum && value <= maximum;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 6677;
    if (const char* configured = std::getenv("RADIOCORE_CONSOLE_PORT")) {
        if (*configured != '\0' && !number(configured, 1, 65535, port)) {
            std::fprintf(stderr, "radioctl: RADIOCORE_CONSOLE_PORT is no port: %s\n", configured);
            return 2;
        }
    }
    long waitMs = 3000;
    long silenceMs = 300;
    std::string line;
    bool haveCommand = false;
    // The statistics forms fail when the server does not answer.
    bool answerRequired = false;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        long ignored = 0;
        if (word == "-j") continue;
        if (word == "--version" && !haveCommand) {
            std::printf("radioctl - Version %s\n", VERSION);
            return 0;
        }
        const bool statisticsWord =
            word == "-s" && (index + 1 >= argc || !number(argv[index + 1], 1, 600000, ignored));
        if (word == "--stats-reset" || statisticsWord) {
            if (haveCommand) {
                usage();
                return 2;
            }
            line = word == "-s" ? "stats" : "stats reset";
            haveCommand = answerRequired = true;
            continue;
        }
        if (word == "-x") {
            if (haveCommand) {
                usage();
                return 2;
            }
            for (++index; index < argc; ++index) {
                if (!line.empty()) line += ' ';
                line += argv[index];
            }
            haveCommand = true;
            break;
        }
        long* target = word == "-p"                   ? &port
                       : word == "-w" || word == "-t" ? &waitMs
                       : word == "-s"                 ? &silenceMs
                                                      : nullptr;
        const long maximum = word == "-p" ? 65535 : 600000;
        if (target == nullptr || index + 1 >= argc || !number(argv[index + 1], 1, maximum, *target)) {
            usage();
            return 2;
        }
        ++index;
    }
    if (!haveCommand) {
        usage();
        return 2;
    }

    const int socketDescriptor = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketDescriptor < 0) {
        std::perror("radioctl: socket");
        return 1;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string mark = END_MARK_LINE;
    const std::string* const lines[] = {&line, &mark};
    for (const std::string* text : lines) {
        if (sendto(socketDescriptor, text->data(), text->size(), 0, reinterpret_cast<const sockaddr*>(&server),
                   sizeof server) < 0) {
            std::perror("radioctl: send");
            close(socketDescriptor);
            return 1;
        }
    }

    static char buffer[65536];
    // A ping of the caller's own is answered first, then the mark.
    bool ownPingAnswered = line != END_MARK_LINE;
    bool answered = false;
    int status = 0;
    for (;;) {
        pollfd ready{socketDescriptor, POLLIN, 0};
        const int result = poll(&ready, 1, static_cast<int>(answered ? silenceMs : waitMs));
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) break;
        const ssize_t length = recv(socketDescriptor, buffer, sizeof buffer, 0);
        if (length < 0) {
            // A refused send shows up here: nothing listens on the port.
            if (errno == ECONNREFUSED) {
                std::fprintf(stderr, "radioctl: nothing listens on port %ld\n", port);
                status = 1;
                break;
            }
            continue;
        }
        if (std::string(buffer, static_cast<std::size_t>(length)) == END_MARK_ANSWER) {
            if (ownPingAnswered) break;
            ownPingAnswered = true;
        }
        answered = true;
        std::fwrite(buffer, 1, static_cast<std::size_t>(length), stdout);
        std::fflush(stdout);
    }
    close(socketDescriptor);
    if (status == 0 && answerRequired && !answered) {
        std::fprintf(stderr, "radioctl: no answer on port %ld\n", port);
        status = 1;
    }
    return status;
}
