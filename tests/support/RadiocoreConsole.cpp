/*
 * Runs radiocore in a test root and talks to its command console. RadiocoreConsoleRig::start
 * copies the board layout and starts the MQTT broker. It then writes a configuration built from
 * defaults merged with Options and launches radiocore. The console is either UDP, where start
 * waits until a ping is answered and the process holds the port, or a FIFO used as standard input.
 * Every way of asking sends an AnswerMark line after the real one; the mark's known syntax error
 * answer shows where the real answer ends. ConsoleClient reads datagrams until that answer, and
 * askStandardInput scans the process output past m_outputSeen. expectAnswers runs a table of cases
 * through any of them.
 */
#include "RadiocoreConsole.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "BoardTemplate.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace NRV {
namespace Testing {

namespace {

// Joined to the root in start, so each root has its own FIFO.
const char* const INPUT_PIPE = "/tmp/radiocore-console.in";

// Objects are merged member by member; anything else, arrays included, replaces. For example,
// target {"a":{"x":1,"y":2}} and source {"a":{"y":3},"b":[1]} give {"a":{"x":1,"y":3},"b":[1]}.
void merge(Json::Value& target, const Json::Value& source) {
    for (const std::string& name : source.getMemberNames()) {
        if (source[name].isObject() && target[name].isObject()) merge(target[name], source[name]);
        else target[name] = source[name];
    }
}

// Throws, so a malformed extraConfiguration stops the test with the parser's message instead of
// starting radiocore with partial settings.
Json::Value parsed(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        throw std::runtime_error("bad JSON in a console test: " + errors);
    return value;
}

// Each server's output file of its own: the tests of one program share a root.
std::string processName() {
    // The count runs over the whole test program, so each rig in it gets a different process name
    // and .err file.
    static int count = 0;
    return "radiocore-console-" + std::to_string(++count);
}

}  // namespace

AnswerMark::AnswerMark() {
    // Each mark line is unique, so a late answer to an earlier mark can never be taken as the end
    // of a later answer.
    static std::atomic<unsigned> count{0};
    line = "console-test-mark-" + std::to_string(++count);
    // The exact text the server sends back for the unknown mark word; receiveUntil and
    // askStandardInput match it literally.
    answer = "Syntax error in command \"" + line + "\"\nWord 1\n";
}

ConsoleClient::ConsoleClient(int consolePort) : m_port(consolePort) {
    // Bound to loopback with port 0, so the kernel picks a free port and the server's replies come
    // back to this socket.
    m_descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

ConsoleClient::~ConsoleClient() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

// Each line goes out as one datagram with no newline added. Send errors are not reported.
void ConsoleClient::send(const std::string& line) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(m_port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(m_descriptor, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
}

std::vector<std::string> ConsoleClient::receiveUntil(const std::string& end, int timeoutMs) {
    std::vector<std::string> datagrams;
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Larger than any UDP payload over IPv4 (65507 bytes), so recv never truncates a datagram.
    std::vector<char> buffer(70000);
    // Loops until the text received so far ends with `end`, so a mark answer split over datagrams
    // still ends the loop; an empty `end` returns at once.
    while (all.size() < end.size() || all.compare(all.size() - end.size(), end.size(), end) != 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd ready{m_descriptor, POLLIN, 0};
        // A poll timeout or interruption only goes back to the deadline check.
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t length = ::recv(m_descriptor, buffer.data(), buffer.size(), 0);
        if (length < 0) continue;
        datagrams.emplace_back(buffer.data(), static_cast<std::size_t>(length));
        all += datagrams.back();
    }
    return datagrams;
}

std::vector<std::string> ConsoleClient::askDatagrams(const std::string& line, int timeoutMs) {
    const AnswerMark mark;
    send(line);
    send(mark.line);
    std::vector<std::string> datagrams = receiveUntil(mark.answer, timeoutMs);
    // The mark's answer is dropped only when it arrived as a datagram of its own. Otherwise the
    // test fails, but what arrived is still returned.
    if (!datagrams.empty() && datagrams.back() == mark.answer) datagrams.pop_back();
    else ADD_FAILURE() << "no end mark after \"" << line << "\"";
    return datagrams;
}

std::string ConsoleClient::ask(const std::string& line, int timeoutMs) {
    std::string answer;
    for (const std::string& datagram : askDatagrams(line, timeoutMs)) answer += datagram;
    return answer;
}

// Cases run in order through the same callable, so a line that changes server state affects the
// answers to later lines.
void expectAnswers(const std::function<std::string(const std::string&)>& ask, const std::vector<ConsoleCase>& cases) {
    for (const ConsoleCase& c : cases) {
        const std::string answer = ask(c.line);
        switch (c.match) {
            case ConsoleCase::EXACT:
                EXPECT_EQ(c.answer, answer) << "line: " << c.line;
                break;
            case ConsoleCase::STARTS:
                // STARTS requires the expected text at offset 0; CONTAINS accepts it anywhere.
                EXPECT_EQ(0u, answer.find(c.answer)) << "line: " << c.line << "\nanswer: " << answer;
                break;
            case ConsoleCase::CONTAINS:
                EXPECT_NE(std::string::npos, answer.find(c.answer)) << "line: " << c.line << "\nanswer: " << answer;
                break;
        }
    }
}

RadiocoreConsoleRig::RadiocoreConsoleRig() : RadiocoreConsoleRig(Options()) {}

RadiocoreConsoleRig::RadiocoreConsoleRig(const Options& options) : m_options(options) {}

RadiocoreConsoleRig::~RadiocoreConsoleRig() {
    if (m_radiocore) m_radiocore->stop();
    if (m_input >= 0) ::close(m_input);
}

::testing::AssertionResult RadiocoreConsoleRig::start() {
    // The root is taken each time start runs; log() reads nothing while it is still empty.
    m_root = Paths::root();
    copyBoardLayout(m_root);
    const ::testing::AssertionResult broker = m_broker.start();
    if (!broker) return broker;
    // The ports are chosen only after the broker runs, since radiocore's ports are picked given
    // the broker's port.
    m_ports = freeRadiocorePorts(m_broker.port());
    Json::Value configuration = parsed(radiocoreConfiguration(m_ports, m_options.logLevel));
    merge(configuration, parsed(m_options.extraConfiguration));
    // The configuration goes in under the root, and radiocore is handed CONFIG_PATH relative to it
    // through NRV_ROOT.
    writeFileInRoot(m_root, CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), configuration));
    const std::map<std::string, std::string> environment = {{"NRV_ROOT", m_root}};
    const std::string program = builtProgram("radiocore/radiocore");
    if (!m_options.standardInput) {
        m_radiocore.reset(new Process(processName(), {program, "-c", CONFIG_PATH, "-l", LOG_PATH}, environment));
        // The console answers once its thread runs.
        ConsoleClient client(m_ports.console);
        Process& server = *m_radiocore;
        // readyOrEnded repeats this probe. Each try sends "ping" and waits 200 ms for PING_ANSWER.
        // It also requires that this very process holds the UDP console port, so an answer from
        // some other listener does not count.
        if (readyOrEnded(server, [&] {
                client.send("ping");
                return !client.receiveUntil(PING_ANSWER, 200).empty() &&
                       holdsPort(server.pid(), m_ports.console, Transport::UDP);
            }))
            return ::testing::AssertionSuccess();
        return notReady(server, "answering on console port " + std::to_string(m_ports.console), m_root + LOG_PATH);
    }
    const std::string pipe = m_root + INPUT_PIPE;
    ::unlink(pipe.c_str());
    if (::mkfifo(pipe.c_str(), 0600) != 0) return ::testing::AssertionFailure() << "mkfifo " << pipe << " failed";
    // Read and write: the open does not wait for the reader, and the server
    // never sees the end of its input while the test holds it.
    m_input = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    if (m_input < 0) return ::testing::AssertionFailure() << "open " << pipe << " failed";
    // The console copy of the log goes to standard error: keep it apart from
    // the answers on standard output.
    const std::string name = processName();
    // The shell redirects standard input from the FIFO and standard error to a per-process .err
    // file. exec then replaces the shell, so the Process is radiocore itself.
    m_radiocore.reset(new Process(
        name, {"/bin/sh", "-c",
               "exec " + System::shellQuote(program) + " --console -c " + CONFIG_PATH + " -l " + LOG_PATH + " <" +
                   System::shellQuote(pipe) + " 2>>" + System::shellQuote(m_root + "/var/log/" + name + ".err")},
        environment));
    // An empty line plus its mark serve as the readiness probe. Any answer within 30 s succeeds,
    // and every failure of askStandardInput returns text holding "missing answer".
    if (askStandardInput("", 30000).find("missing answer") == std::string::npos) return ::testing::AssertionSuccess();
    return notReady(*m_radiocore, "answering on its standard input", m_root + LOG_PATH);
}

std::string RadiocoreConsoleRig::ask(const std::string& line) {
    // A fresh client per call means a fresh source port, so stray replies to earlier calls can't
    // land in this answer.
    ConsoleClient client(m_ports.console);
    return client.ask(line);
}

std::string RadiocoreConsoleRig::radioctl(const std::string& line, const std::vector<std::string>& options) {
    // The port and "-s 1000", then the caller's options, then -x followed by the command's words.
    std::vector<std::string> arguments = {"-p", std::to_string(m_ports.console), "-s", "1000"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("-x");
    std::size_t start = 0;
    // Splits on single spaces: two spaces in a row give an empty word, and an empty line gives no
    // words.
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        arguments.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A program of the build tree, not of the board: run as it stands.
    std::string command = System::shellQuote(builtProgram("platform/radioctl"));
    for (const std::string& argument : arguments) command += " " + System::shellQuote(argument);
    std::string output;
    // A failed popen gives an empty answer; radioctl's exit status is not checked.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

std::string RadiocoreConsoleRig::askStandardInput(const std::string& line, int timeoutMs) {
    const AnswerMark mark;
    // The line and the mark go in one write, each ending in a newline, so the server reads them in
    // this order.
    const std::string text = line + "\n" + mark.line + "\n";
    if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "missing answer: write failed";
    std::string answer;
    const bool answered = waitFor(
        [&] {
            const std::string output = m_radiocore->output();
            // The search starts at m_outputSeen, so output before earlier marks is never reused.
            // The answer is whatever came after the previous mark, and m_outputSeen then moves
            // past this mark.
            const std::size_t end = output.find(mark.answer, m_outputSeen);
            if (end == std::string::npos) return false;
            answer = output.substr(m_outputSeen, end - m_outputSeen);
            m_outputSeen = end + mark.answer.size();
            return true;
        },
        timeoutMs);
    // Every failure text starts with "missing answer", which start() relies on.
    return answered ? answer : "missing answer to \"" + line + "\"";
}

std::string RadiocoreConsoleRig::log() const {
    const std::string file = m_root.empty() ? std::string() : readFileInRoot(m_root, LOG_PATH);
    // The log file comes first, then the process's captured output.
    return file + (m_radiocore ? m_radiocore->output() : std::string());
}

}  // namespace Testing
}  // namespace NRV
