#pragma once
// A console with a real database in the test's own folder, empty record
// lists, and every answer caught: run() hands one line to the dispatcher
// and returns what it answered.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "../../src/Database/tests/DatabaseTestSupport.h"
#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "Database/LoraDatabase.h"
#include "Device/ProfileLists.h"
#include "Process/RecordLists.h"

namespace FamilyTest {

template <typename List>
void clearList(List& list) {
    std::lock_guard<std::mutex> guard(list.mutex());
    list.list().clear();
}

inline Json::Value parseJson(const std::string& text) {
    Json::Value value;
    std::istringstream stream(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) << errors << text;
    return value;
}

inline bool isSyntaxError(const std::string& answer) { return answer.rfind("Syntax error in command ", 0) == 0; }

class ConsoleFixture : public DatabaseTest::DatabaseFolders {
protected:
    void SetUp() override {
        DatabaseFolders::SetUp();
        NRV::Paths::makeDirectories(mapped(settings().runDirectory));
        database = std::make_unique<LoraDatabase>(settings().sourcePath);
        database->OpenDatabase();
        setCurrentDatabase(database.get());
        clearLists();
        consoleOutput().setStandardOutput([this](const char* text, std::size_t length) { m_answer.append(text, length); });
    }
    void TearDown() override {
        consoleOutput().setStandardOutput(nullptr);
        clearLists();
        setCurrentDatabase(nullptr);
        database.reset();
        DatabaseFolders::TearDown();
    }

    // The whole answer to one line (a syntax error's report included).
    std::string run(const std::string& line) {
        m_answer.clear();
        CommandParser parser;
        try {
            ProcessCommand(parser, line);
        } catch (const CommandParser::SyntaxError&) {
        }
        return m_answer;
    }
    // The answer to one line, read as JSON.
    Json::Value runJson(const std::string& line) { return parseJson(run(line)); }

    std::string value(const std::string& sql) { return DatabaseTest::value(database->connection(), sql); }

    std::unique_ptr<LoraDatabase> database;

private:
    static void clearLists() {
        clearList(networkProfileList());
        clearList(deviceProfileList());
        clearList(applicationNetworkList());
        clearList(adrPolicyList());
    }

    std::string m_answer;
};

}  // namespace FamilyTest
