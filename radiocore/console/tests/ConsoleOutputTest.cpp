/*
 * Tests how the console's output reaches its destinations. It covers UDP replies cut into
 * datagrams of at most 1024 bytes, standard output that stops at an embedded NUL, and which file
 * paths the console may write. It also covers JSON lists written to a file or to the console, the
 * words that choose a list's form, and table column padding. UdpReplyTest binds the shared
 * consoleOutput()'s command socket and a client socket on loopback, then points the reply peer at
 * the client. TearDown undoes both, since later tests share the same output object and expect
 * standard output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommandParser.h"
#include "ConsoleFiles.h"
#include "ConsoleTestSupport.h"
#include "ListOutput.h"
#include "TestRoot.h"
#include "Util/UdpSocket.h"
#include "nrv/Paths.h"

namespace {

// The console's command socket and a client on loopback; the console
// answers the client as if it had sent the command being served.
class UdpReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port. The client's chosen port is then used to build
        // the peer address.
        ASSERT_TRUE(consoleOutput().commandSocket().bind(0, false, UdpSocket::LOOPBACK));
        ASSERT_TRUE(client.bind(0, false, UdpSocket::LOOPBACK));
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(client.localPort());
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        consoleOutput().setReplyPeer(peer);
    }
    // The output object is a process-wide static, so the peer and socket must not outlive this
    // fixture.
    void TearDown() override {
        consoleOutput().clearReplyPeer();
        consoleOutput().commandSocket().close();
    }

    // The sizes of the datagrams that arrived, until none comes for 100 ms.
    std::vector<std::size_t> datagramSizes() {
        // At 70000 bytes, the buffer is larger than any UDP payload, so each receive reports a
        // datagram's whole length.
        std::vector<std::size_t> sizes;
        std::vector<char> buffer(70000);
        sockaddr_in from{};
        for (;;) {
            const ssize_t length = client.receive(from, buffer.data(), buffer.size());
            if (length < 0) break;
            sizes.push_back(static_cast<std::size_t>(length));
        }
        return sizes;
    }

    UdpSocket client;
};

// A text is cut into 1024-byte datagrams with the remainder last, so 2500 bytes arrive as 1024,
// 1024 and 452. An empty text still sends one empty datagram.
TEST_F(UdpReplyTest, TextsLeaveInDatagramsOfAtMost1024Bytes) {
    const struct Case {
        std::size_t length;
        std::vector<std::size_t> datagrams;
    } cases[] = {
        {0, {0}}, {5, {5}}, {1024, {1024}}, {1025, {1024, 1}}, {2500, {1024, 1024, 452}}, {3000, {1024, 1024, 952}},
    };
    for (const Case& c : cases) {
        ConsoleWriteText(std::string(c.length, 'x'));
        EXPECT_EQ(c.datagrams, datagramSizes()) << c.length;
    }
    // A short fixed answer is one datagram whatever it holds.
    ConsoleWriteShort("OK\r\n");
    // The 4-byte short answer arrives as a single datagram.
    EXPECT_EQ(std::vector<std::size_t>({4}), datagramSizes());
}

// Writing stops at an embedded NUL, so "abc\0def" yields only "abc". The (pointer, length) form
// writes just length bytes, giving "xy".
TEST(StandardOutputReply, StopsAtAnEmbeddedNul) {
    CapturedConsole console;
    ConsoleWriteText(std::string("abc\0def", 7));
    ConsoleWriteText("xyz", 2);
    EXPECT_EQ("abcxy", console.take());
}

// Only files inside /tmp, /var/tmp, /var/run/lora and /var/log pass. Refused cases include the
// folders themselves, "..", relative or empty paths, links that lead outside, a missing subfolder
// and the parent /var/run. An allowed path maps to NRV::Paths::map of it, and a refusal always
// carries a non-empty reason.
TEST(ConsolePaths, OnlyTheServersOwnFoldersAreAllowed) {
    const std::string root = NRV::Paths::root();
    layOutConsoleFolders();
    NRV::Testing::writeBoardFile("/etc/.keep", "");
    // Links from an allowed folder to elsewhere.
    symlink((root + "/etc").c_str(), (root + "/tmp/out").c_str());
    NRV::Testing::writeBoardFile("/etc/secret", "x");
    symlink((root + "/etc/secret").c_str(), (root + "/tmp/secret-link").c_str());

    const struct Case {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/tmp/devices.json", true},
        {"/var/tmp/a.json", true},
        {"/var/run/lora/a.json", true},
        {"/var/log/radiocore.log", true},
        {"/etc/.keep", false},
        {"/etc/secret", false},
        {"/tmp/../etc/secret", false},
        {"/tmp/..", false},
        {"/tmp/", false},
        {"/tmp", false},
        {"tmp/a.json", false},
        {"", false},
        {"/tmp/out/x.json", false},
        {"/tmp/secret-link", false},
        {"/tmp/missing-folder/a.json", false},
        {"/var/run/a.json", false},
    };
    for (const Case& c : cases) {
        std::string mapped;
        std::string reason;
        EXPECT_EQ(c.allowed, allowedConsolePath(c.path, mapped, reason)) << c.path << ": " << reason;
        if (c.allowed) EXPECT_EQ(NRV::Paths::map(c.path), mapped);
        else EXPECT_FALSE(reason.empty());
    }
}

// Nothing reaches the console until end, which then answers the success envelope. In the file,
// each record is followed by a newline, later records are prefixed with ',', and the list closes
// with "]\r\n". The inner block ends the output's lifetime before the file is read.
TEST(JsonListFile, HoldsTheListAndIsAnsweredWithTheEnvelope) {
    layOutConsoleFolders();
    CapturedConsole console;
    {
        ListOutput output(ListOutput::Form::JSON_FILE, "/tmp/list.json");
        ASSERT_TRUE(output.ready());
        output.begin();
        Json::Value record(Json::objectValue);
        record["a"] = 1;
        output.add(record);
        record["a"] = 2;
        output.add(record);
        EXPECT_EQ("", console.take());
        output.end();
    }
    EXPECT_EQ("{\n\t\"status\" : \"success\"\n}", console.take());
    EXPECT_EQ("[{\n   \"a\" : 1\n}\n,{\n   \"a\" : 2\n}\n]\r\n", NRV::Testing::readBoardFile("/tmp/list.json"));

    // Refused and unwritable paths answer the fail envelope and write nothing.
    for (const char* path : {"/etc/list.json", "/tmp/no-such-folder/list.json"}) {
        // A refused or unwritable path makes ready false, while begin and end can still be called.
        // The answer is a fail envelope that names the path.
        ListOutput output(ListOutput::Form::JSON_FILE, path);
        EXPECT_FALSE(output.ready());
        output.begin();
        output.end();
        const std::string answer = console.take();
        EXPECT_NE(std::string::npos, answer.find("\"status\" : \"fail\"")) << answer;
        EXPECT_NE(std::string::npos, answer.find(path)) << answer;
    }
}

TEST(JsonList, EmptyAndFilledListsOnTheConsole) {
    CapturedConsole console;
    // An empty list prints "[]\r\n". skip adds nothing to the printed list.
    ListOutput empty(ListOutput::Form::JSON);
    empty.begin();
    empty.end();
    EXPECT_EQ("[]\r\n", console.take());

    ListOutput list(ListOutput::Form::JSON);
    list.begin();
    list.add(Json::Value(1));
    list.skip();
    list.add(Json::Value("x"));
    list.end();
    EXPECT_EQ("[1\n,\"x\"\n]\r\n", console.take());
}

// No words, or "table", give a table, and "json" gives a console list. "file <path>" gives a file
// list whatever word precedes it, as the "x" case shows. The first popWord removes "list" before
// fromWords reads the rest.
TEST(ListWords, SelectTableJsonOrFile) {
    const struct Case {
        std::vector<std::string> words;
        ListOutput::Form form;
    } cases[] = {
        {{}, ListOutput::Form::TABLE},
        {{"table"}, ListOutput::Form::TABLE},
        {{"json"}, ListOutput::Form::JSON},
        {{"json", "file", "/tmp/words.json"}, ListOutput::Form::JSON_FILE},
        {{"x", "file", "/tmp/words.json"}, ListOutput::Form::JSON_FILE},
    };
    for (const Case& c : cases) {
        CapturedConsole console;
        std::string line = "list";
        for (const std::string& word : c.words) line += " " + word;
        CommandParser parser;
        parser.setLine(line);
        parser.popWord();
        EXPECT_EQ(c.form, ListOutput::fromWords(parser).form()) << line;
    }
}

// Each cell is padded with blanks to its column width. A longer cell is not cut, and the next
// column follows it directly. With padLast false, the last cell is left unpadded.
TEST(Table, ColumnsArePaddedToTheirWidths) {
    TableWriter padded({{"EUI", 6}, {"Class", 7}});
    EXPECT_EQ("ab    C      \n", padded.line({"ab", "C"}));
    EXPECT_EQ("abcdefgC      \n", padded.line({"abcdefg", "C"}));
    TableWriter open({{"EUI", 6}, {"Class", 7}}, false);
    EXPECT_EQ("ab    C\n", open.line({"ab", "C"}));
}

}  // namespace
