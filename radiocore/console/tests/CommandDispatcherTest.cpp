/*
 * Drives whole console lines through ProcessCommand and checks what reaches the captured console.
 * The cases cover splitting, trimming, comment cutting, syntax-error reports, database failures,
 * quit, command-table registration, include files, required-field checks and statistics name
 * renaming. Three probe command families are registered at file scope and record into the shared
 * vector probed. SetUp clears that vector and lays out the console folders before each test. The
 * run helper installs a CapturedConsole, processes one line and catches only SyntaxError, so the
 * text written before the throw is still returned alongside the flag.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleTestSupport.h"
#include "Database/SqlException.h"
#include "GeneralCommands.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {

// A family of test words: "probe" records what it was given, "probe-json"
// its rebuilt JSON argument, "probe-db" fails like the database does and
// "probe-word" wants exactly one more word.
std::vector<std::string> probed;

// Records the rest of the line as the parser rebuilds it. The cases show the words joined by
// single blanks, with a trailing blank after the last one.
void ProbeCommand(CommandParser& parser) { probed.push_back(parser.popRemainingText()); }
// Throws the same exception type the database layer uses, so the dispatcher's database branch
// runs. The expected answer in DatabaseFailureIsAnsweredAndTheLineEnds shows the path, the 42 and
// the message, but neither 10 nor -1.
void ProbeDatabaseCommand(CommandParser&) {
    throw SqlDb::Exception(10, 42, "src/Database/Probe", "disk I/O error", -1);
}
// Any word but "yes", including no word at all, raises a syntax error at the parser's current
// word. For example, "probe-word no more" is reported at Word 2.
void ProbeWordCommand(CommandParser& parser) {
    if (parser.popRequiredWord() != "yes") throw CommandParser::SyntaxError(parser);
    ConsoleWriteShort("OK\r\n");
}

// These are registered at namespace scope, so they are in the table before any test runs. Their
// words must not clash with real commands, because the table refuses a word that is already taken.
const ConsoleCommands probe(CommandOrder::QUIT, {"probe"}, ProbeCommand);
const ConsoleCommands probeDatabase(CommandOrder::QUIT, {"probe-db"}, ProbeDatabaseCommand);
const ConsoleCommands probeWord(CommandOrder::QUIT, {"probe-word"}, ProbeWordCommand);

// Holds what the console received for one line, and whether a SyntaxError escaped ProcessCommand.
struct Outcome {
    std::string answer;
    bool syntaxError = false;
};

// The console is captured before the line is processed, so every report lands in it. Only
// SyntaxError is caught here; QuitCommand or any other exception passes on to the test.
Outcome run(const std::string& line) {
    CapturedConsole console;
    CommandParser parser;
    Outcome outcome;
    try {
        ProcessCommand(parser, line);
    } catch (const CommandParser::SyntaxError&) {
        outcome.syntaxError = true;
    }
    outcome.answer = console.take();
    return outcome;
}

class CommandDispatcherTest : public ::testing::Test {
protected:
    // probed is global and would otherwise carry entries over from the previous test.
    void SetUp() override {
        probed.clear();
        layOutConsoleFolders();
    }
};

// Blank, white-space-only and comment-only lines call nothing and write nothing. In "probe a b # c
// d", the '#' cuts the line, leaving the words a and b, which probe receives as "a b ".
TEST_F(CommandDispatcherTest, LinesAreSplitTrimmedAndCutAtTheComment) {
    const struct Case {
        const char* line;
        std::vector<std::string> probed;
    } cases[] = {
        {"", {}},
        {" \t \r\n", {}},
        {"# probe everything", {}},
        {"#probe", {}},
        {"probe a b # c d", {"a b "}},
        {"probe\r\n", {""}},
        {"  probe\tx\vy  ", {"x y "}},
        // Quotes are ordinary characters; runs of white space become one blank.
        {"probe '{\"a\":  1,\n\"b\": [2,   3]}'", {"'{\"a\": 1, \"b\": [2, 3]}' "}},
    };
    for (const Case& c : cases) {
        // probed is cleared per case, since each run appends to it.
        probed.clear();
        const Outcome outcome = run(c.line);
        EXPECT_EQ(c.probed, probed) << c.line;
        EXPECT_EQ("", outcome.answer) << c.line;
        EXPECT_FALSE(outcome.syntaxError) << c.line;
    }
}

// Each report quotes the trimmed line and names the word where parsing failed. "Stats" fails at
// Word 1 because command words are matched case-sensitively. "debug console maybe" fails at Word
// 3, after two accepted words.
TEST_F(CommandDispatcherTest, SyntaxErrorsNameTheLineAndTheWordAndPassOn) {
    const struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"Stats", "Syntax error in command \"Stats\"\nWord 1\n"},
        {"  nothing-here  at all\r\n", "Syntax error in command \"nothing-here  at all\"\nWord 1\n"},
        {"probe-word", "Syntax error in command \"probe-word\"\nWord 1\n"},
        {"probe-word no more", "Syntax error in command \"probe-word no more\"\nWord 2\n"},
        {"log", "Syntax error in command \"log\"\nWord 1\n"},
        {"log file", "Syntax error in command \"log file\"\nWord 2\n"},
        {"log fil /tmp/x", "Syntax error in command \"log fil /tmp/x\"\nWord 2\n"},
        {"debug", "Syntax error in command \"debug\"\nWord 1\n"},
        {"debug console maybe", "Syntax error in command \"debug console maybe\"\nWord 3\n"},
        {"config plan", "Syntax error in command \"config plan\"\nWord 2\n"},
        {"database restore", "Syntax error in command \"database restore\"\nWord 2\n"},
        {"kelp", "Syntax error in command \"kelp\"\nWord 1\n"},
        {"include", "Syntax error in command \"include\"\nWord 1\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.line);
        EXPECT_TRUE(outcome.syntaxError) << c.line;
        EXPECT_EQ(c.answer, outcome.answer) << c.line;
    }
    // Everything from '#' on is ignored, so only "yes" reaches probe-word and it answers OK.
    EXPECT_EQ("OK\r\n", run("probe-word yes # no").answer);
}

// A database exception is answered on the console, but it is not reported as a syntax error.
TEST_F(CommandDispatcherTest, DatabaseFailureIsAnsweredAndTheLineEnds) {
    const Outcome outcome = run("probe-db");
    EXPECT_FALSE(outcome.syntaxError);
    EXPECT_EQ(
        "Unable to access to database - any requested change may not have occurred src/Database/Probe 42 disk I/O "
        "error\n",
        outcome.answer);
}

// quit leaves ProcessCommand as a QuitCommand exception with nothing written, so acting on it is
// left to the transport.
TEST_F(CommandDispatcherTest, QuitPassesToTheTransport) {
    CapturedConsole console;
    CommandParser parser;
    EXPECT_THROW(ProcessCommand(parser, "quit"), CommandParser::QuitCommand);
    EXPECT_EQ("", console.take());
}

// A family is refused whole if any one of its words is already registered, so "c" stays unknown as
// well. Entries are kept in CommandOrder order, not insertion order: the STATS family comes first
// although it was added second.
TEST_F(CommandDispatcherTest, FamiliesRegisterInTableOrderAndWordsOnce) {
    CommandTable table;
    EXPECT_TRUE(table.add(CommandOrder::HELP, {"b"}, ProbeCommand));
    EXPECT_TRUE(table.add(CommandOrder::STATS, {"a", "aa"}, ProbeWordCommand));
    EXPECT_FALSE(table.add(CommandOrder::PING, {"c", "aa"}, ProbeDatabaseCommand));
    ASSERT_EQ(2u, table.entries().size());
    EXPECT_EQ(std::vector<std::string>({"a", "aa"}), table.entries()[0].words);
    EXPECT_EQ(ProbeWordCommand, table.find("aa"));
    EXPECT_EQ(nullptr, table.find("c"));
    EXPECT_EQ(nullptr, table.find("A"));
}

class IncludeTest : public CommandDispatcherTest {};

// Blank and comment lines count toward line numbers, so "bogus line" is reported as Line :5. The
// two lines before it have run, and "probe four" never runs. The inner report comes first, then
// the outer one naming the include line, the file and the line.
TEST_F(IncludeTest, RunsEachLineAndStopsAtTheFirstSyntaxError) {
    NRV::Testing::writeBoardFile("/tmp/commands.txt", "probe one\n\n# a comment\nprobe two three\nbogus line\nprobe four\n");
    const Outcome outcome = run("include /tmp/commands.txt");
    EXPECT_TRUE(outcome.syntaxError);
    EXPECT_EQ(std::vector<std::string>({"one ", "two three "}), probed);
    EXPECT_EQ(
        "Syntax error in command \"bogus line\"\nWord 1\n"
        "Syntax error in command \"include /tmp/commands.txt\"\nFile :/tmp/commands.txt Line :5\nWord 1\n",
        outcome.answer);
}

// A database failure inside an include does not end it, and a last line without a newline still
// runs. The answer ends with "OK\r\n" once the file is done.
TEST_F(IncludeTest, AnswersOkAfterTheLastLineAndGoesOnAfterADatabaseFailure) {
    NRV::Testing::writeBoardFile("/tmp/good.txt", "probe-db\nprobe last");
    const Outcome outcome = run("include /tmp/good.txt");
    EXPECT_FALSE(outcome.syntaxError);
    EXPECT_EQ(std::vector<std::string>({"last "}), probed);
    EXPECT_NE(std::string::npos, outcome.answer.find("Unable to access to database"));
    EXPECT_EQ("OK\r\n", outcome.answer.substr(outcome.answer.size() - 4));
}

// Absolute paths outside the console folders, paths through "..", and relative paths are all
// answered with "Path not allowed:" at the start. The self-including file runs eight times, each
// run probing once, before the ninth include is refused as nested too deep. No syntax error
// results.
TEST_F(IncludeTest, RefusesMissingFilesPathsOutsideItsFoldersAndEndlessNesting) {
    EXPECT_EQ("Unable to open include file \"/tmp/missing.txt\"\n", run("include /tmp/missing.txt").answer);
    // A file of the private root outside the console's folders.
    NRV::Testing::writeBoardFile("/etc/radiocore/commands.txt", "probe outside\n");
    for (const char* path : {"/etc/radiocore/commands.txt", "/tmp/../etc/radiocore/commands.txt", "relative.txt"}) {
        const Outcome outcome = run(std::string("include ") + path);
        EXPECT_EQ(0u, outcome.answer.find(std::string("Path not allowed: ") + path)) << outcome.answer;
    }
    NRV::Testing::writeBoardFile("/tmp/self.txt", "probe again\ninclude /tmp/self.txt\n");
    const Outcome outcome = run("include /tmp/self.txt");
    EXPECT_FALSE(outcome.syntaxError);
    EXPECT_NE(std::string::npos, outcome.answer.find("Include files nested too deep"));
    EXPECT_EQ(8u, probed.size());
}

// A named pipe with no writer would hold the console until one came: only
// regular files are included. Should the include wait all the same, the
// test opens the pipe's other end so that it ends.
TEST_F(IncludeTest, RefusesWhatIsNoRegularFile) {
    // The pipe is created under the test root. Any leftover node is unlinked first, so mkfifo can
    // succeed.
    const std::string pipe = NRV::Paths::map("/tmp/commands.pipe");
    ::unlink(pipe.c_str());
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    std::promise<std::string> answered;
    std::future<std::string> answer = answered.get_future();
    // The include runs on its own thread, because opening a FIFO for reading can block until a
    // writer appears. If no answer comes within 30 seconds, briefly opening the write end releases
    // it, so join returns. answered lives until after the join, so the lambda's reference stays
    // valid.
    std::thread include([&answered] { answered.set_value(run("include /tmp/commands.pipe").answer); });
    const bool ended = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) {
        const int writer = ::open(pipe.c_str(), O_WRONLY);
        if (writer >= 0) ::close(writer);
    }
    include.join();
    EXPECT_TRUE(ended) << "the include waited for a writer";
    EXPECT_EQ("Unable to open include file \"/tmp/commands.pipe\"\n", answer.get());
    ::unlink(pipe.c_str());
    EXPECT_TRUE(probed.empty());
}

// Fields are checked in list order, so "deveui" is reported although "class" is present. A failure
// writes the fail envelope, and success writes nothing.
TEST(RequiredFields, TheFirstMissingMemberIsAnsweredInTheFailEnvelope) {
    CapturedConsole console;
    Json::Value object(Json::objectValue);
    object["class"] = "C";
    EXPECT_FALSE(CommandParser::checkRequiredFields(object, {"deveui", "class"}));
    EXPECT_EQ("{\n\t\"message\" : \"Missing required field deveui\",\n\t\"status\" : \"fail\"\n}", console.take());
    object["deveui"] = "00-11-22-33-44-55-66-77";
    EXPECT_TRUE(CommandParser::checkRequiredFields(object, {"deveui", "class"}));
    EXPECT_EQ("", console.take());
}

// A trailing separator disappears, and a digit after a separator stays as it is.
TEST(StatisticsNames, UnderscoresAndDashesGiveWayToCapitals) {
    const struct Case {
        const char* name;
        const char* renamed;
    } cases[] = {{"rx_mic_fails", "rxMicFails"},
                 {"tx_joins_1st_wnd", "txJoins1stWnd"},
                 {"join_response_90", "joinResponse90"},
                 {"a-b_", "aB"},
                 {"plain", "plain"}};
    for (const Case& c : cases) EXPECT_EQ(c.renamed, camelCaseName(c.name)) << c.name;
}

}  // namespace
