#pragma once
// radiocore's command console for system tests: a server started in the
// test's root with its console on a free port (or on standard input), and
// the ways to ask it something: raw UDP, radioctl, or a line on standard
// input. Tables of (command line, expected answer) run through any of them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RadiocoreTraffic.h"
#include "ServiceRig.h"

namespace NRV {
namespace Testing {

// A line that marks the end of the answer before it: an unknown word, whose
// syntax error report comes back after that answer (commands are answered
// in turn, an error leaves later commands alone).
struct AnswerMark {
    AnswerMark();
    std::string line;
    std::string answer;
};

// One client socket of the console port.
class ConsoleClient {
public:
    explicit ConsoleClient(int consolePort);
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    void send(const std::string& line);
    // The answer to `line`: an end mark follows it, and the answer is what
    // arrived before the mark's own answer ("" when nothing did).
    std::string ask(const std::string& line, int timeoutMs = 15000);
    // The datagrams of the answer to `line`, each as it arrived.
    std::vector<std::string> askDatagrams(const std::string& line, int timeoutMs = 15000);
    // Datagrams until the text `end` has arrived, or the time is up.
    std::vector<std::string> receiveUntil(const std::string& end, int timeoutMs);

private:
    int m_port;
    int m_descriptor = -1;
};

// What an answer must be.
struct ConsoleCase {
    enum Match { EXACT, STARTS, CONTAINS };
    std::string line;
    std::string answer;
    Match match = EXACT;
};
// Asks every line in turn and checks its answer; failures name the line.
void expectAnswers(const std::function<std::string(const std::string&)>& ask, const std::vector<ConsoleCase>& cases);

class RadiocoreConsoleRig {
public:
    struct Options {
        bool standardInput = false;  // --console: commands on standard input
        int logLevel = 30;
        // Merged into the configuration before start.
        std::string extraConfiguration = "{}";
    };
    RadiocoreConsoleRig();
    explicit RadiocoreConsoleRig(const Options& options);
    ~RadiocoreConsoleRig();

    // Starts the broker and radiocore and waits until the console answers.
    ::testing::AssertionResult start();
    int consolePort() const { return m_ports.console; }
    const RadiocorePorts& ports() const { return m_ports; }
    Process* radiocore() { return m_radiocore.get(); }
    // The root the server runs in.
    const std::string& root() const { return m_root; }

    // Asks over UDP through a fresh client.
    std::string ask(const std::string& line);
    // Runs radioctl -x with the line's words.
    std::string radioctl(const std::string& line, const std::vector<std::string>& options = {});
    // Writes the line to standard input (--console) and reads the answer.
    std::string askStandardInput(const std::string& line, int timeoutMs = 15000);

    // The server's log file and output, for failure messages.
    std::string log() const;

    static constexpr const char* CONFIG_PATH = "/etc/radiocore/radiocore.conf";
    static constexpr const char* LOG_PATH = "/var/log/radiocore.log";
    static constexpr const char* PING_ANSWER = "NRV KELP Server is alive\n";

private:
    Options m_options;
    std::string m_root;
    MosquittoRig m_broker;
    RadiocorePorts m_ports;
    std::unique_ptr<Process> m_radiocore;
    int m_input = -1;
    std::size_t m_outputSeen = 0;
};

}  // namespace Testing
}  // namespace NRV
