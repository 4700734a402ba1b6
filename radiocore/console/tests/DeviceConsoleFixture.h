#pragma once
// A network server without its threads for console tests: a database of the
// test's own, the device list, a channel plan and the profile lists, with
// every console answer caught as text. Lines run through the console's own
// dispatcher.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "../../mac/tests/MacTestSupport.h"
#include "../../src/Database/tests/StorageTestSupport.h"
#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "ConsoleTestSupport.h"
#include "Device/ProfileLists.h"

namespace ConsoleTest {

// The device the tests mostly work on, as a command word and as the console
// writes it, and the application its sessions belong to.
inline const std::string DEVICE = "0080000000a0001c";
inline const std::string DEVICE_TEXT = "00-80-00-00-00-a0-00-1c";
inline const std::string APPLICATION_TEXT = "00-80-00-00-00-00-00-99";

class ConsoleFixture : public MacTest::MacFixture {
protected:
    void SetUp() override {
        MacFixture::SetUp();
        m_console.reset(new CapturedConsole());
        reloadProfileLists();
    }
    void TearDown() override {
        m_console.reset();
        StorageTest::clearProfileLists();
        MacFixture::TearDown();
    }

    // The whole answer to one line.
    std::string run(const std::string& line) {
        m_console->take();
        CommandParser parser;
        ProcessCommand(parser, line);
        return m_console->take();
    }
    // The answer read as JSON.
    Json::Value runJson(const std::string& line) { return MacTest::parseJson(run(line)); }
    // The "message" of a fail envelope, or "success".
    std::string outcome(const std::string& line) {
        const Json::Value answer = runJson(line);
        if (answer["status"].asString() == "success") return "success";
        return answer["message"].asString();
    }

    // Gives a stored device its session, for APPLICATION_TEXT; `more` adds
    // members (",\"name\":value"). The outcome of the "session add".
    std::string addSession(const std::string& eui, const std::string& devAddr, const std::string& more = "") {
        return outcome("session add {\"deveui\":\"" + eui + "\",\"dev_addr\":\"" + devAddr + "\",\"appeui\":\"" +
                       APPLICATION_TEXT + "\"" + more + "}");
    }

    // Runs SQL on the test's database directly.
    void execute(const std::string& sql) { DatabaseTest::execute(database->connection(), sql); }

    void reloadProfileLists() {
        StorageTest::clearProfileLists();
        networkProfileList().load();
        deviceProfileList().load();
    }

private:
    std::unique_ptr<CapturedConsole> m_console;
};

}  // namespace ConsoleTest
