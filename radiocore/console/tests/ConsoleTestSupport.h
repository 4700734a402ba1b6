#pragma once
// A network server without its threads for console tests: a database of the
// test's own, the device list, a channel plan and the profile lists, with
// every console answer caught as text. Lines run through the console's own
// dispatcher.
#include <gtest/gtest.h>
#include <json/json.h>

#include <mutex>
#include <string>

#include "../../mac/tests/MacTestSupport.h"
#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "Device/ProfileLists.h"
#include "TestRoot.h"

// The folders the console may write to, as the server's root has them.
inline void layOutConsoleFolders() {
    for (const char* folder : {"/tmp", "/var/tmp", "/var/run/lora", "/var/log"})
        NRV::Testing::writeBoardFile(std::string(folder) + "/.keep", "");
}

namespace ConsoleTest {

class ConsoleFixture : public MacTest::MacFixture {
protected:
    void SetUp() override {
        MacFixture::SetUp();
        consoleOutput().setStandardOutput([this](const char* text, std::size_t length) { m_answer.append(text, length); });
        reloadProfileLists();
    }
    void TearDown() override {
        consoleOutput().setStandardOutput(nullptr);
        clearProfileLists();
        MacFixture::TearDown();
    }

    // The whole answer to one line.
    std::string run(const std::string& line) {
        m_answer.clear();
        CommandParser parser;
        ProcessCommand(parser, line);
        return m_answer;
    }
    // The answer read as JSON.
    Json::Value runJson(const std::string& line) { return MacTest::parseJson(run(line)); }
    // The "message" of a fail envelope, or "success".
    std::string outcome(const std::string& line) {
        const Json::Value answer = runJson(line);
        if (answer["status"].asString() == "success") return "success";
        return answer["message"].asString();
    }

    // Runs SQL on the test's database directly.
    void execute(const std::string& sql) {
        SqlDb::Client client(&database->connection());
        ASSERT_TRUE(client.query(sql, false)) << sql;
    }

    void reloadProfileLists() {
        clearProfileLists();
        networkProfileList().load();
        deviceProfileList().load();
    }
    static void clearProfileLists() {
        {
            std::lock_guard<std::mutex> guard(networkProfileList().mutex());
            networkProfileList().list().clear();
        }
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        deviceProfileList().list().clear();
    }

private:
    std::string m_answer;
};

}  // namespace ConsoleTest

// Catches what the console writes to standard output, for one test.
class CapturedConsole {
public:
    CapturedConsole() {
        consoleOutput().clearReplyPeer();
        consoleOutput().setStandardOutput([this](const char* text, std::size_t length) {
            m_text.append(text, length);
        });
    }
    ~CapturedConsole() { consoleOutput().setStandardOutput(nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    // Everything written since the last take.
    std::string take() {
        std::string text;
        text.swap(m_text);
        return text;
    }

private:
    std::string m_text;
};
