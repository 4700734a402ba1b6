// radiocore's command console end to end: the general commands over raw UDP,
// through radioctl and on standard input, several clients at once, and the
// files the console may write.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RadiocoreConsole.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace RadiocoreConsoleCases {

using namespace NRV::Testing;

const std::string SYNTAX = "Syntax error in command ";

// The general commands and their answers, the same whichever way the line
// arrives. Other command families keep their rows in their own tests.
std::vector<ConsoleCase> generalCases() {
    return {
        {"ping", "NRV KELP Server is alive\n"},
        {"ping extra words", "NRV KELP Server is alive\n"},
        {"ping # a comment", "NRV KELP Server is alive\n"},
        {"stats", "{\n   \"joinResponse10\" : 0,\n", ConsoleCase::STARTS},
        {"stats anything", "   \"txJoins1stWnd\" : 0,\n", ConsoleCase::CONTAINS},
        {"stats json_api", "   \"tx_joins_1st_wnd\" : 0,\n", ConsoleCase::CONTAINS},
        {"stats # reset", "   \"rxMicFails\" : 0,\n", ConsoleCase::CONTAINS},
        {"stats reset", "OK\r\n"},
        {"Stats", SYNTAX + "\"Stats\"\nWord 1\n"},
        {"bogus word", SYNTAX + "\"bogus word\"\nWord 1\n"},
        {"debug info", "OK\r\n"},
        {"print warning", "OK\r\n"},
        {"debug display off", "OK\r\n"},
        {"debug console", "OK\r\n"},
        {"debug help", "debug 'error|warning|info|debug|trace'\n"},
        {"debug console maybe", SYNTAX + "\"debug console maybe\"\nWord 3\n"},
        {"debug loud", SYNTAX + "\"debug loud\"\nWord 2\n"},
        {"log", SYNTAX + "\"log\"\nWord 1\n"},
        {"log file", SYNTAX + "\"log file\"\nWord 2\n"},
        {"log file /etc/radiocore.log", "Path not allowed: /etc/radiocore.log", ConsoleCase::STARTS},
        {"log file /var/log/../../etc/x.log", "Path not allowed: ", ConsoleCase::STARTS},
        {"log file /var/log/console.log", "OK\r\n"},
        {"config", "{\n   \"backupInterval\" : 3600000,\n   \"log\" : \n   {\n", ConsoleCase::STARTS},
        {"config anything", "\n   \"udp\" : \n   {\n", ConsoleCase::CONTAINS},
        {"config plan", SYNTAX + "\"config plan\"\nWord 2\n"},
        {"config plan rx2",
         "{\n   \"datarate\" : 0,\n   \"duration\" : 2794,\n   \"duty_cycle\" : 0.10000000000000001,\n"
         "   \"frequency\" : 869525000,\n   \"max_payload\" : 51\n}\n"},
        {"database backup", "OK\r\n"},
        {"database", SYNTAX + "\"database\"\nWord 1\n"},
        {"failover start", "Redundancy is not enabled\r\n"},
        {"failover", "Redundancy is not enabled\r\n"},
        {"kelp checkin", "OK\r\n"},
        {"kelp", SYNTAX + "\"kelp\"\nWord 1\n"},
        {"join", "[]"},
        {"include", SYNTAX + "\"include\"\nWord 1\n"},
        {"include /tmp/no-such-file", "Unable to open include file \"/tmp/no-such-file\"\n"},
        {"include /etc/passwd", "Path not allowed: /etc/passwd", ConsoleCase::STARTS},
        {"help", "NRV Lora Server Command Help\n\nCommands:\n\033[1mstats\033[0m - list current stats\n",
         ConsoleCase::STARTS},
        {"help", "\033[1mquit\033[0m - command network server process to stop\n\n"
                 "- add 'json' modifier to request output in json\n\n",
         ConsoleCase::CONTAINS},
    };
}

class RadiocoreConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.start()) << rig.log(); }

    RadiocoreConsoleRig rig;
};

TEST_F(RadiocoreConsoleTest, GeneralCommandsOverUdp) {
    expectAnswers([this](const std::string& line) { return rig.ask(line); }, generalCases());
    // Secrets of the configuration stay in the server.
    const std::string configuration = rig.ask("config");
    EXPECT_EQ(std::string::npos, configuration.find("test-passphrase")) << configuration;
}

TEST_F(RadiocoreConsoleTest, GeneralCommandsThroughRadioctl) {
    const std::vector<ConsoleCase> cases = {
        {"ping", "NRV KELP Server is alive\n"},
        {"stats json_api", "{\n   \"join_response_10\" : 0,\n", ConsoleCase::STARTS},
        {"Stats", SYNTAX + "\"Stats\"\nWord 1\n"},
        {"failover stop", "Redundancy is not enabled\r\n"},
        {"help", "- add 'json' modifier to request output in json\n\n", ConsoleCase::CONTAINS},
    };
    expectAnswers([this](const std::string& line) { return rig.radioctl(line); }, cases);
    // A blank line gets no answer at all.
    EXPECT_EQ("", rig.radioctl("", {"-w", "300"}));
}

// The statistics forms that the API's statistics run: the reset and the
// counters, each failing when nobody answers.
TEST_F(RadiocoreConsoleTest, RadioctlStatisticsForms) {
    const std::string program = NRV::System::shellQuote(builtProgram("platform/radioctl"));
    const std::string port = std::to_string(rig.consolePort());
    std::string output;
    EXPECT_EQ(0, NRV::System::runShell(program + " -p " + port + " -t 3000 --stats-reset", output));
    EXPECT_EQ("OK\r\n", output);
    EXPECT_EQ(0, NRV::System::runShell(program + " -p " + port + " -t 3000 -j -s", output));
    EXPECT_EQ(0u, output.find("{\n")) << output;
    // A port where nothing answers.
    EXPECT_NE(0, NRV::System::runShell(program + " -p 9 -t 200 --stats-reset", output));

    // Without -p the environment names the port, so that the tool's callers
    // follow a server on another console port; -p still wins.
    const std::string environment = "RADIOCORE_CONSOLE_PORT=" + port + " ";
    EXPECT_EQ(0, NRV::System::runShell(environment + program + " -t 3000 --stats-reset", output));
    EXPECT_EQ("OK\r\n", output);
    EXPECT_NE(0, NRV::System::runShell(environment + program + " -p 9 -t 200 --stats-reset", output));
    EXPECT_EQ(2, NRV::System::runShell("RADIOCORE_CONSOLE_PORT=console " + program + " --stats-reset", output));
}

// The answer ends at the console's answer to the ping radioctl sends behind
// the command, not after a silence: with a silence of ten minutes each call
// still returns whole, long before the shell's time-out stops it.
TEST_F(RadiocoreConsoleTest, RadioctlEndsWithTheAnswerInsteadOfWaitingForSilence) {
    const std::string program = NRV::System::shellQuote(builtProgram("platform/radioctl"));
    const std::string port = std::to_string(rig.consolePort());
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {"ping", RadiocoreConsoleRig::PING_ANSWER},
        {"Stats", SYNTAX + "\"Stats\"\nWord 1\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(0, NRV::System::runShell("timeout 120 " + program + " -p " + port + " -s 600000 -x " + c.line, output))
            << "line: " << c.line;
        EXPECT_EQ(c.answer, output) << "line: " << c.line;
    }
    // A long answer in many datagrams comes whole, as -s 300 gives it.
    std::string whole;
    EXPECT_EQ(0, NRV::System::runShell("timeout 120 " + program + " -p " + port + " -s 600000 -x help", whole));
    EXPECT_EQ(rig.radioctl("help"), whole);
}

// A second server started on the same ports (a restart race, a second
// gateway on the machine) must not share the first one's datagrams: it ends
// with status 1 and says why, and the first one serves on.
TEST_F(RadiocoreConsoleTest, ASecondServerOnTheSamePortsRefusesToStartAndTheFirstServesOn) {
    const char* const secondLog = "/var/log/radiocore-second.log";
    Process second("radiocore-second", {builtProgram("radiocore/radiocore"), "-c", RadiocoreConsoleRig::CONFIG_PATH,
                                        "-l", secondLog});
    ASSERT_TRUE(waitFor([&] { return !second.isRunning(); }, 60000)) << readBoardFile(secondLog);
    EXPECT_EQ(1, second.stop());
    const std::string lines = readBoardFile(secondLog) + second.output();
    EXPECT_NE(std::string::npos, lines.find("UDP port " + std::to_string(rig.ports().upstream) +
                                            " cannot be bound: Address already in use"))
        << lines;
    EXPECT_NE(std::string::npos, lines.find("Cannot open Upstream UDP socket.")) << lines;

    // Every command and every forwarder datagram still reaches the first.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RadiocoreConsoleRig::PING_ANSWER, rig.radioctl("ping")) << i;
    ForwarderSocket forwarder;
    for (uint16_t token = 1; token <= 10; ++token) {
        EXPECT_EQ(4u, forwarder.exchange(rig.ports().upstream, forwarderDatagram(0, token, 0x0080000000a01234ull, "{}"))
                          .size())
            << rig.log();
    }
}

TEST_F(RadiocoreConsoleTest, LongAnswersArriveInDatagramsOfAtMost1024Bytes) {
    ConsoleClient client(rig.consolePort());
    const std::vector<std::string> help = client.askDatagrams("help");
    ASSERT_GE(help.size(), 5u);
    std::string text;
    for (const std::string& datagram : help) {
        EXPECT_LE(datagram.size(), 1024u);
        text += datagram;
    }
    EXPECT_EQ(rig.ask("help"), text);
    // The help is the same on standard input, switches included (below).
}

TEST_F(RadiocoreConsoleTest, TwoClientsAtOnceBothGetEveryAnswer) {
    // A syntax error of one client leaves the commands another client queued.
    ConsoleClient first(rig.consolePort());
    ConsoleClient second(rig.consolePort());
    first.send("stats");
    first.send("bogus");
    second.send("stats json_api");
    const std::vector<std::string> answers = second.receiveUntil("}\n", 15000);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(0u, answers.front().find("{\n   \"join_response_10\""));

    std::atomic<int> wrong{0};
    auto client = [&](const std::string& line, const std::string& expected) {
        ConsoleClient own(rig.consolePort());
        for (int round = 0; round < 30; ++round) {
            if (own.ask(line) != expected) ++wrong;
        }
    };
    std::thread a(client, "debug help", "debug 'error|warning|info|debug|trace'\n");
    std::thread b(client, "Stats", SYNTAX + "\"Stats\"\nWord 1\n");
    a.join();
    b.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(RadiocoreConsoleTest, JsonFileLandsOnlyInAllowedFolders) {
    // Every list command that writes files; one without its JSON form
    // fails here rather than passing untried.
    const std::vector<std::string> lists = {"device list", "session list", "appnet list", "adr list",
                                            "profile network list"};
    for (const std::string& list : lists) {
        const std::string json = rig.ask(list + " json");
        if (json.find(SYNTAX) == 0) {
            ADD_FAILURE() << list << " has no JSON form: " << json;
            continue;
        }
        const std::string ok = rig.ask(list + " json file /tmp/console-list.json");
        EXPECT_NE(std::string::npos, ok.find("\"status\" : \"success\"")) << list << ": " << ok;
        EXPECT_EQ("]\r\n", readBoardFile("/tmp/console-list.json").substr(
                                   readBoardFile("/tmp/console-list.json").size() - 3))
            << list;
        for (const char* refused : {"/etc/console-list.json", "/tmp/../etc/console-list.json", "/tmp/none/x.json"}) {
            const std::string answer = rig.ask(list + " json file " + refused);
            EXPECT_NE(std::string::npos, answer.find("\"status\" : \"fail\"")) << list << " " << refused;
        }
        EXPECT_EQ("", readBoardFile("/etc/console-list.json"));
    }
}

TEST_F(RadiocoreConsoleTest, IncludeRunsAFileUntilItsFirstError) {
    writeBoardFile("/var/run/lora/commands.txt", "stats reset\ndebug info\nbogus\nping\n");
    EXPECT_EQ("OK\r\nOK\r\n" + SYNTAX + "\"bogus\"\nWord 1\n" + SYNTAX +
                  "\"include /var/run/lora/commands.txt\"\nFile :/var/run/lora/commands.txt Line :3\nWord 1\n",
              rig.ask("include /var/run/lora/commands.txt"));
    // The next command's report names no file.
    EXPECT_EQ(SYNTAX + "\"bogus\"\nWord 1\n", rig.ask("bogus"));
}

TEST_F(RadiocoreConsoleTest, QuitOverUdpStopsTheServer) {
    ConsoleClient client(rig.consolePort());
    client.send("quit");
    EXPECT_TRUE(waitFor([this] { return !rig.radiocore()->isRunning(); }, 30000)) << rig.log();
}

class RadiocoreStandardInputConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        RadiocoreConsoleRig::Options options;
        options.standardInput = true;
        rig.reset(new RadiocoreConsoleRig(options));
        ASSERT_TRUE(rig->start()) << rig->log();
    }

    std::unique_ptr<RadiocoreConsoleRig> rig;
};

TEST_F(RadiocoreStandardInputConsoleTest, GeneralCommandsOnStandardInput) {
    expectAnswers([this](const std::string& line) { return rig->askStandardInput(line); }, generalCases());
    // Blank and comment lines answer nothing.
    EXPECT_EQ("", rig->askStandardInput("   "));
    EXPECT_EQ("", rig->askStandardInput("#ping"));
}

TEST_F(RadiocoreStandardInputConsoleTest, QuitEndsOnlyTheConsole) {
    // The console ends: nothing answers the end mark behind "quit".
    EXPECT_EQ(0u, rig->askStandardInput("quit", 2000).find("missing answer"));
    // The server goes on; its UDP console is not running in this mode, so
    // the packet-forwarder port shows it is alive.
    ForwarderSocket forwarder;
    EXPECT_FALSE(
        forwarder.exchange(rig->ports().downstream, forwarderDatagram(2, 0x77, 0x0080000000a0abc1ull)).empty())
        << rig->log();
    EXPECT_TRUE(rig->radiocore()->isRunning());
}

}  // namespace RadiocoreConsoleCases
}  // namespace
