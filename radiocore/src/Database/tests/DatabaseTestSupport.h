#pragma once
// Helpers of the database tests: a database folder of its own for each test
// inside the private root, direct reads of the working copy and a capture of
// the log lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Database/DatabaseSettings.h"
#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"
#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace DatabaseTest {

using Rows = std::vector<std::vector<std::string>>;

// Every row of a statement, as texts.
inline Rows select(SqlDb::Connection& connection, const std::string& sql) {
    SqlDb::Client client(&connection);
    Rows rows;
    if (!client.query(sql, true)) return rows;
    while (client.next()) {
        std::vector<std::string> row;
        for (std::size_t index = 0; index < client.columnCount(); ++index) {
            row.push_back(client.column(static_cast<int>(index)));
        }
        rows.push_back(row);
    }
    return rows;
}

// The first column of the first row ("" when there is none).
inline std::string value(SqlDb::Connection& connection, const std::string& sql) {
    SqlDb::Client client(&connection);
    if (!client.query(sql, true) || !client.next()) return std::string();
    return client.column(0);
}

// Runs a statement that answers no rows; a failure fails the test.
inline void execute(SqlDb::Connection& connection, const std::string& sql) {
    SqlDb::Client client(&connection);
    ASSERT_TRUE(client.query(sql, false)) << sql;
}

// Points the database settings at folders of the current test, so that
// tests never share a working copy or a backup.
class DatabaseFolders : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_name = std::string(test->test_suite_name()) + "-" + test->name();
        DatabaseSettings& settings = databaseSettings();
        m_saved = settings;
        settings.runDirectory = "/var/run/" + m_name;
        settings.sourcePath = settings.runDirectory + "/lora/radiocore.db";
        settings.backupBasePath = "/var/config/" + m_name + "/radiocore.db";
        settings.compression = true;
    }
    void TearDown() override { databaseSettings() = m_saved; }

    const DatabaseSettings& settings() const { return databaseSettings(); }
    std::string mapped(const std::string& boardPath) const { return NRV::Paths::map(boardPath); }
    bool exists(const std::string& boardPath) const { return NRV::System::fileExists(mapped(boardPath)); }

private:
    std::string m_name;
    DatabaseSettings m_saved;
};

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() : m_path(NRV::Paths::root() + "/log-capture.txt") {
        NRV::System::writeFileAtomic(m_path, "");
        m_level = NRV::Logger::getPrintLevel();
        NRV::Logger::setup(NRV::Logger::FILE, m_path);
        NRV::Logger::setPrintLevel(NRV::Logger::TRACE_LEVEL);
    }
    ~LogCapture() {
        NRV::Logger::setup(NRV::Logger::CONSOLE);
        NRV::Logger::setPrintLevel(m_level);
    }
    std::string text() const {
        std::string content;
        NRV::System::readFile(m_path, content);
        return content;
    }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::string m_path;
    int m_level;
};

}  // namespace DatabaseTest
