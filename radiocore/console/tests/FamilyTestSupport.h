#pragma once
// A console with a real database in the test's own folder, empty record
// lists, and every answer caught: run() hands one line to the dispatcher
// and returns what it answered.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "../../src/Database/tests/StorageTestSupport.h"
#include "TestJson.h"
#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleTestSupport.h"
#include "Process/RecordLists.h"

namespace FamilyTest {

using StorageTest::clearList;
using TestJson::parseJson;

inline bool isSyntaxError(const std::string& answer) { return answer.rfind("Syntax error in command ", 0) == 0; }

class ConsoleFixture : public StorageTest::Database {
protected:
    void SetUp() override {
        Database::SetUp();
        setCurrentDatabase(database.get());
        clearLists();
        m_console = std::make_unique<CapturedConsole>();
    }
    void TearDown() override {
        m_console.reset();
        clearLists();
        Database::TearDown();
    }

    // The whole answer to one line (a syntax error's report included).
    std::string run(const std::string& line) {
        m_console->take();
        CommandParser parser;
        try {
            ProcessCommand(parser, line);
        } catch (const CommandParser::SyntaxError&) {
        }
        return m_console->take();
    }
    // The answer to one line, read as JSON.
    Json::Value runJson(const std::string& line) { return parseJson(run(line)); }

private:
    static void clearLists() {
        StorageTest::clearProfileLists();
        StorageTest::clearList(applicationNetworkList());
        StorageTest::clearList(adrPolicyList());
    }

    std::unique_ptr<CapturedConsole> m_console;
};

}  // namespace FamilyTest
