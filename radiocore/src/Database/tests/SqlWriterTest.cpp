// The connection's writer thread: order, commits, after-commit actions.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"
#include "Database/SqlWriterJob.h"
#include "DatabaseTestSupport.h"
#include "nrv/Paths.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::value;

class SqlWriterTest : public DatabaseTest::DatabaseFolders {
protected:
    void SetUp() override {
        DatabaseFolders::SetUp();
        connection = std::make_unique<SqlDb::Connection>(settings().sourcePath);
        ASSERT_TRUE(connection->query(nullptr, "CREATE TABLE c (k INTEGER PRIMARY KEY, up INTEGER);", false));
        ASSERT_TRUE(connection->query(nullptr, "INSERT INTO c VALUES (1, 0), (2, 0);", false));
    }

    // What a second connection on the working file sees: only committed rows.
    // Read through a connection of its own cache: a shared-cache reader
    // would meet the writer's table locks instead of the committed data.
    std::string committedValue(const std::string& sql) const {
        sqlite3* other = nullptr;
        std::string result = "error";
        if (sqlite3_open_v2(NRV::Paths::map(settings().workingPath()).c_str(), &other,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(other, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(other);
        return result;
    }

    std::unique_ptr<SqlDb::Connection> connection;
};

TEST_F(SqlWriterTest, QueuedAndWaitedStatementsRunInTheOrderTheyWereGiven) {
    // A counter queued and a session reset right after it: the reset wins,
    // as it came last.
    connection->queueWrite("UPDATE c SET up = ? WHERE k = 1;", {5});
    ASSERT_TRUE(connection->query(nullptr, "UPDATE c SET up = 0 WHERE k = 1;", false));
    EXPECT_EQ("0", value(*connection, "SELECT up FROM c WHERE k = 1;"));

    // Writes queued from several threads all land, each thread's in order.
    std::vector<std::thread> writers;
    for (int key = 1; key <= 2; ++key) {
        writers.emplace_back([this, key] {
            for (int up = 1; up <= 500; ++up) connection->queueWrite("UPDATE c SET up = ? WHERE k = ?;", {up, key});
        });
    }
    for (std::thread& writer : writers) writer.join();
    // A statement that waits sees every write queued before it.
    EXPECT_EQ("500|500", value(*connection, "SELECT group_concat(up, '|') FROM (SELECT up FROM c ORDER BY k);"));
}

TEST_F(SqlWriterTest, AnActionRunsOnlyOnceTheWritesBeforeItAreCommitted) {
    std::string seenByAction;
    for (int up = 1; up <= 100; ++up) connection->queueWrite("UPDATE c SET up = ? WHERE k = 1;", {up});
    connection->afterCommit([&] { seenByAction = committedValue("SELECT up FROM c WHERE k = 1;"); });
    connection->flush();
    EXPECT_EQ("100", seenByAction);
}

TEST_F(SqlWriterTest, ActionsWaitWhileACallersTransactionIsOpen) {
    std::atomic<bool> ran{false};
    ASSERT_TRUE(connection->query(nullptr, "BEGIN;", false));
    connection->queueWrite("UPDATE c SET up = 7 WHERE k = 1;", {});
    connection->afterCommit([&] { ran = true; });
    connection->flush();
    EXPECT_FALSE(ran);
    EXPECT_EQ("0", committedValue("SELECT up FROM c WHERE k = 1;"));

    ASSERT_TRUE(connection->query(nullptr, "COMMIT;", false));
    EXPECT_TRUE(ran);
    EXPECT_EQ("7", committedValue("SELECT up FROM c WHERE k = 1;"));
}

TEST_F(SqlWriterTest, AFailedQueuedWriteIsLoggedAndTheOthersOfItsBatchStay) {
    LogCapture log;
    connection->queueWrite("UPDATE c SET up = 1 WHERE k = 1;", {});
    connection->queueWrite("INSERT INTO missing VALUES (?);", {1}, "failed to add to missing");
    connection->queueWrite("UPDATE c SET up = 2 WHERE k = 2;", {});
    connection->flush();
    EXPECT_TRUE(log.contains("SQL error: [no such table: missing]"));
    EXPECT_TRUE(log.contains("failed to add to missing"));
    EXPECT_EQ("1|2", committedValue("SELECT group_concat(up, '|') FROM (SELECT up FROM c ORDER BY k);"));
}

// A join's writes go out without a wait each; a read in between sees them,
// another thread's statements still wait for their own, and the one wait at
// the end leaves them all committed.
TEST_F(SqlWriterTest, DeferredWritesAreSeenByLaterReadsAndCommittedByTheOneWait) {
    LogCapture log;
    {
        SqlDb::DeferredWrites writes(connection.get());
        ASSERT_TRUE(connection->query(nullptr, "UPDATE c SET up = 7 WHERE k = 1;", false));
        // Taken as done: its failure is only logged.
        EXPECT_TRUE(connection->query(nullptr, "INSERT INTO missing VALUES (1);", false));
        EXPECT_EQ("7", value(*connection, "SELECT up FROM c WHERE k = 1;"));
        std::thread other([this] {
            SqlDb::Client client(connection.get());
            EXPECT_FALSE(client.query("INSERT INTO missing VALUES (2);", false));
        });
        other.join();
        ASSERT_TRUE(connection->query(nullptr, "UPDATE c SET up = 8 WHERE k = 2;", false));
        writes.commit();
        EXPECT_EQ("7|8", committedValue("SELECT group_concat(up, '|') FROM (SELECT up FROM c ORDER BY k);"));
        // After the commit the thread waits for each statement again.
        EXPECT_FALSE(connection->query(nullptr, "INSERT INTO missing VALUES (3);", false));
    }
    EXPECT_TRUE(log.contains("Deferred statement failed"));
}

TEST_F(SqlWriterTest, KeptStatementsTakeFreshValuesAndStillCheckTheirCount) {
    SqlDb::Client client(connection.get());
    for (const char* name : {"1", "2", "1"}) {
        ASSERT_TRUE(client.query("SELECT up + k FROM c WHERE k = ?;", {std::stoi(name)}, true));
        ASSERT_TRUE(client.next());
        EXPECT_EQ(name, client.column(0));
        client.clearRows();
    }
    LogCapture log;
    EXPECT_FALSE(client.query("SELECT up + k FROM c WHERE k = ?;", {}, true));
    EXPECT_TRUE(log.contains("statement has more parameters than values given"));
    // Opening again loads the source file, which was never written: the
    // table is gone, and a statement kept from the old handle must not run.
    connection->close();
    ASSERT_TRUE(connection->OpenConnection());
    EXPECT_FALSE(client.query("SELECT up + k FROM c WHERE k = ?;", {2}, true));
    EXPECT_TRUE(log.contains("no such table: c"));
}

TEST_F(SqlWriterTest, QueuedWritesAreCommittedBeforeTheConnectionCloses) {
    for (int up = 1; up <= 1000; ++up) connection->queueWrite("UPDATE c SET up = ? WHERE k = 2;", {up});
    connection.reset();
    EXPECT_EQ("1000", committedValue("SELECT up FROM c WHERE k = 2;"));
}

TEST_F(SqlWriterTest, TextsThatManageTransactionsRunOutsideTheBatches) {
    struct Case {
        const char* sql;
        bool alone;
    };
    const Case cases[] = {
        {"UPDATE c SET up = 1;", false},
        {"SELECT * FROM c; DELETE FROM c;", false},
        {"begin;", true},
        {" INSERT INTO c VALUES (3, 0); COMMIT;", true},
        {"REINDEX; VACUUM;", true},
        {"PRAGMA journal_mode=WAL;", true},
        {"SELECT committed FROM c;", false},
        // The characters either side of the letters, and bytes of other
        // alphabets, end a word.
        {"[ROLLBACK];", true},
        {"`Savepoint`", true},
        {"@detach{", true},
        {"\xC3\x84" "begin" "\xC3\xA9;", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.alone, SqlDb::runsOutsideTransaction(c.sql)) << c.sql;
}

}  // namespace
