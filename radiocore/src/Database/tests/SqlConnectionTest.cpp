/*
 * Tests SqlDb::Connection, which runs against a working copy of its source file and copies that
 * copy back only when a write has made it dirty, and SqlDb::Client, which binds parameters and
 * walks result rows. The tests cover opening without a source, parameter binding and counts, which
 * statements set the dirty flag, insert row ids, the raw prepare, step and trace wrappers, saving
 * with its failure and busy cases, and rolling back an open transaction.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"
#include "DatabaseTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::select;
using DatabaseTest::value;

class SqlConnectionTest : public DatabaseTest::DatabaseFolders {
protected:
    // A connection with a table t (name, note) and a clean dirty flag.
    std::unique_ptr<SqlDb::Connection> openWithTable() {
        // CREATE TABLE does not set the dirty flag, so each test starts from a clean connection.
        auto connection = std::make_unique<SqlDb::Connection>(settings().sourcePath);
        EXPECT_TRUE(connection->query(nullptr, "CREATE TABLE t (name TEXT, note TEXT);", false));
        return connection;
    }
};

TEST_F(SqlConnectionTest, MissingSourceOpensAnEmptyDatabaseWithoutCreatingTheSource) {
    SqlDb::Connection connection(settings().sourcePath);
    EXPECT_TRUE(connection.isOpen());
    EXPECT_FALSE(connection.isDirty());
    // A count of 0 in sqlite_master means the new database has no tables. Opening creates the
    // working file but not the source.
    EXPECT_EQ("0", value(connection, "SELECT count(*) FROM sqlite_master;"));
    EXPECT_TRUE(exists(settings().workingPath()));
    EXPECT_FALSE(exists(settings().sourcePath));
}

TEST_F(SqlConnectionTest, BoundValuesAreStoredVerbatimAndNeverReadAsSql) {
    auto connection = openWithTable();
    SqlDb::Client client(connection.get());
    const std::string hostile = "x\"); DROP TABLE t; --";
    // A double-quoted word that names a column must stay a text value.
    ASSERT_TRUE(client.query("INSERT INTO t (name, note) VALUES (?, ?);", {"name", hostile}, false));
    ASSERT_TRUE(client.query("SELECT note FROM t WHERE name = ?;", {"name"}, true));
    ASSERT_TRUE(client.next());
    EXPECT_EQ(hostile, client.column(0));
    // The table still exists and holds exactly one row, so the second parameter was stored as
    // plain text.
    EXPECT_EQ("1", value(*connection, "SELECT count(*) FROM t;"));
}

TEST_F(SqlConnectionTest, ParametersAreTakenInOrderAcrossStatementsAndMustMatchInNumber) {
    auto connection = openWithTable();
    SqlDb::Client client(connection.get());
    // Parameters are consumed in order across both statements: "a" and 1 go to the first, "b" to
    // the second. The integer reads back as "1" and the NULL as "".
    EXPECT_TRUE(client.query("INSERT INTO t VALUES (?, ?); INSERT INTO t VALUES (?, NULL);", {"a", 1, "b"}, false));
    EXPECT_EQ((DatabaseTest::Rows{{"a", "1"}, {"b", ""}}), select(*connection, "SELECT name, note FROM t ORDER BY name;"));

    LogCapture log;
    // Too few or too many parameters both fail, and each failure is logged.
    EXPECT_FALSE(client.query("INSERT INTO t VALUES (?, ?);", {"only one"}, false));
    EXPECT_FALSE(client.query("INSERT INTO t VALUES (?, ?);", {"a", "b", "c"}, false));
    EXPECT_TRUE(log.contains("SQL error: ["));
}

TEST_F(SqlConnectionTest, OnlySuccessfulStatementsBeginningWithAnUpperCaseWriteMarkTheCopyDirty) {
    struct Case {
        const char* sql;
        bool dirty;
    };
    // Only a statement whose first characters are INSERT, UPDATE or DELETE in upper case, and
    // which succeeds, sets the flag. A leading blank, lower case or a missing table leaves it
    // clear.
    const Case cases[] = {
        {"INSERT INTO t VALUES ('a', 'b');", true},
        {"UPDATE t SET note = 'c';", true},
        {"DELETE FROM t;", true},
        {"insert INTO t VALUES ('a', 'b');", false},
        {" INSERT INTO t VALUES ('a', 'b');", false},
        {"SELECT * FROM t;", false},
        {"INSERT INTO missing VALUES (1);", false},
    };
    for (const Case& c : cases) {
        auto connection = openWithTable();
        ASSERT_FALSE(connection->isDirty());
        connection->query(nullptr, c.sql, false);
        EXPECT_EQ(c.dirty, connection->isDirty()) << c.sql;
    }
}

TEST_F(SqlConnectionTest, InsertGivesTheRowIdOrMinusOne) {
    auto connection = openWithTable();
    SqlDb::Client client(connection.get());
    // insert returns each new row id, and getChanges counts the rows touched by the last
    // statement. A failing insert returns -1.
    EXPECT_EQ(1, client.insert("INSERT INTO t VALUES (?, ?);", {"a", "b"}));
    EXPECT_EQ(2, client.insert("INSERT INTO t VALUES (?, ?);", {"c", "d"}));
    EXPECT_TRUE(connection->isDirty());
    EXPECT_EQ(1, connection->getChanges());
    EXPECT_EQ(-1, client.insert("INSERT INTO missing VALUES (?);", {"a"}));
}

// Static storage gives the captureless trace callback somewhere to record texts, since it has no
// state of its own.
std::vector<std::string>& tracedTexts() {
    static std::vector<std::string> texts;
    return texts;
}

TEST_F(SqlConnectionTest, HandleWrappersRunOneStatementAndTraceEveryText) {
    auto connection = openWithTable();
    tracedTexts().clear();
    connection->setTrace([](void*, const char* sql) { tracedTexts().push_back(sql); });

    const std::string sql = "INSERT INTO t VALUES ('a', 'b'); SELECT 1;";
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // prepare compiles only the first statement, and tail points at the rest of the text.
    ASSERT_EQ(SQLITE_OK, connection->prepare(sql.c_str(), static_cast<int>(sql.size()), &statement, &tail));
    EXPECT_STREQ(" SELECT 1;", tail);
    // Preparing alone does not set the flag. Stepping the write through stepAndFinalize does.
    EXPECT_FALSE(connection->isDirty());
    EXPECT_EQ(SQLITE_OK, connection->stepAndFinalize(statement));
    EXPECT_TRUE(connection->isDirty()) << "a write through the handle must reach the next save";
    EXPECT_EQ(1, connection->getChanges());
    EXPECT_EQ("1", value(*connection, "SELECT count(*) FROM t;"));

    connection->setTrace(nullptr);
    EXPECT_EQ("1", value(*connection, "SELECT count(*) FROM t WHERE name = 'a';"));
    // Each executed text is traced until the trace is cleared, so the query after
    // setTrace(nullptr) is not recorded.
    EXPECT_EQ((std::vector<std::string>{"INSERT INTO t VALUES ('a', 'b');", "SELECT count(*) FROM t;"}),
              tracedTexts());

    statement = nullptr;
    // The table has two columns, so preparing an insert of one value fails, and the statement
    // pointer stays null.
    EXPECT_NE(SQLITE_OK, connection->prepare("INSERT INTO t VALUES ('too few');", -1, &statement, nullptr));
    EXPECT_EQ(nullptr, statement);
    connection->close();
    // After close, prepare returns SQLITE_MISUSE.
    EXPECT_EQ(SQLITE_MISUSE, connection->prepare("SELECT 1;", -1, &statement, nullptr));
    EXPECT_EQ(nullptr, statement);
}

TEST_F(SqlConnectionTest, ClientWalksItsRowsOnce) {
    auto connection = openWithTable();
    connection->query(nullptr, "INSERT INTO t VALUES ('a', NULL); INSERT INTO t VALUES ('b', 'x');"
                               "INSERT INTO t VALUES ('c', 'y');", false);
    SqlDb::Client client(connection.get());
    // Passing true keeps the rows, so rowCount is 3. column gives "" before the first next, for an
    // out-of-range index and after the last row.
    ASSERT_TRUE(client.query("SELECT name, note FROM t ORDER BY name;", true));
    EXPECT_EQ(3u, client.rowCount());
    EXPECT_EQ("", client.column(0)) << "no current row before the first next";
    ASSERT_TRUE(client.next());
    EXPECT_EQ("a", client.column(0));
    EXPECT_EQ("", client.column(1)) << "NULL reads as empty text";
    EXPECT_EQ("", client.column(7));
    EXPECT_TRUE(client.next());
    EXPECT_TRUE(client.next());
    EXPECT_EQ("c", client.column(0));
    EXPECT_FALSE(client.next());
    EXPECT_EQ(0u, client.rowCount());
    EXPECT_EQ("", client.column(0));
    EXPECT_FALSE(client.next());

    // Passing false keeps no rows.
    ASSERT_TRUE(client.query("SELECT name FROM t;", false));
    EXPECT_EQ(0u, client.rowCount()) << "rows not kept";
}

TEST_F(SqlConnectionTest, SaveIfDirtyCopiesOnlyWrittenOpenDatabasesAndTheCopyLoadsAgain) {
    {
        auto connection = openWithTable();
        LogCapture log;
        // A clean connection does not save: it logs "DB not dirty" and creates no source file.
        EXPECT_EQ(SQLITE_OK, connection->saveIfDirty(false));
        EXPECT_TRUE(log.contains("DB not dirty"));
        EXPECT_FALSE(exists(settings().sourcePath));

        connection->query(nullptr, "INSERT INTO t VALUES ('kept', 'row');", false);
        EXPECT_EQ(SQLITE_OK, connection->saveIfDirty(false));
        EXPECT_FALSE(connection->isDirty());
        EXPECT_TRUE(exists(settings().sourcePath));

        // This insert happens after the last save, so the reopened source has only the saved row.
        connection->query(nullptr, "INSERT INTO t VALUES ('working', 'only');", false);
    }
    SqlDb::Connection reopened(settings().sourcePath);
    EXPECT_EQ((DatabaseTest::Rows{{"kept"}}), select(reopened, "SELECT name FROM t;"));
}

TEST_F(SqlConnectionTest, SourceThatIsNotADatabaseLeavesTheConnectionClosedAndIsNeverOverwritten) {
    NRV::Testing::writeBoardFile(settings().sourcePath, "not a database at all, just some text");
    LogCapture log;
    SqlDb::Connection connection(settings().sourcePath);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_TRUE(log.contains("failed to open db [" + settings().sourcePath + "]"));

    // On the closed connection these statements do nothing, saveIfDirty returns SQLITE_OK, and the
    // text file stays exactly as written.
    connection.query(nullptr, "CREATE TABLE t (a);", false);
    connection.query(nullptr, "INSERT INTO t VALUES (1);", false);
    EXPECT_EQ(SQLITE_OK, connection.saveIfDirty(true));
    EXPECT_EQ("not a database at all, just some text", NRV::Testing::readBoardFile(settings().sourcePath));
}

TEST_F(SqlConnectionTest, FailedSaveKeepsTheCopyDirtyForTheNextSave) {
    // The source's folder is a plain file, so the save cannot create it.
    const std::string blocked = "/var/run/" + std::string("blocked-save");
    NRV::Testing::writeBoardFile(blocked, "");
    SqlDb::Connection connection(blocked + "/radiocore.db");
    ASSERT_TRUE(connection.isOpen());
    connection.query(nullptr, "CREATE TABLE t (a);", false);
    connection.query(nullptr, "INSERT INTO t VALUES (1);", false);
    ASSERT_TRUE(connection.isDirty());
    // A save that fails returns a non-OK code and leaves the dirty flag set, so the next save
    // tries again.
    EXPECT_NE(SQLITE_OK, connection.saveIfDirty(true));
    EXPECT_TRUE(connection.isDirty());
}

TEST_F(SqlConnectionTest, SaveAgainstABusySourceGivesUpAfterItsTriesAndSucceedsLater) {
    auto connection = openWithTable();
    connection->query(nullptr, "INSERT INTO t VALUES ('a', 'b');", false);
    ASSERT_EQ(SQLITE_OK, connection->saveIfDirty(true));
    connection->query(nullptr, "INSERT INTO t VALUES ('c', 'd');", false);

    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(mapped(settings().sourcePath).c_str(), &other));
    // The second handle holds an exclusive transaction on the source. setSaveBusyRetry shortens
    // the retrying so the save gives up within the test.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr));
    connection->setSaveBusyRetry(3, 1);
    {
        LogCapture log;
        // The holder is a connection of this process, which shares the
        // cache: the file shows as locked.
        EXPECT_EQ(SQLITE_LOCKED_SHAREDCACHE, connection->saveIfDirty(true));
        EXPECT_TRUE(log.contains("gave up"));
    }
    // Giving up keeps the copy dirty. Once the lock is released, the next save writes both rows to
    // the source.
    EXPECT_TRUE(connection->isDirty());
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(SQLITE_OK, connection->saveIfDirty(true));
    SqlDb::Connection reopened(settings().sourcePath);
    EXPECT_EQ("2", value(reopened, "SELECT count(*) FROM t;"));
}

TEST_F(SqlConnectionTest, FailedTransactionCanBeRolledBack) {
    auto connection = openWithTable();
    // The failing insert stops the batch before COMMIT, which leaves the transaction open. Rolling
    // back discards the first insert as well.
    EXPECT_FALSE(connection->query(nullptr, " BEGIN TRANSACTION; INSERT INTO t VALUES ('a', 'b'); INSERT INTO missing VALUES (1); COMMIT;", false));
    EXPECT_TRUE(connection->isInTransaction());
    connection->rollbackOpenTransaction();
    EXPECT_FALSE(connection->isInTransaction());
    EXPECT_EQ("0", value(*connection, "SELECT count(*) FROM t;"));
}

}  // namespace
