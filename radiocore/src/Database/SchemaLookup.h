#pragma once
// What the loaded database layout has. A few statements name a table or a
// column that the layout of the current version does not have (an older
// layout had them); such statements are not sent: requireTable and
// requireColumn note the skip once at debug level instead.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace SqlDb {
class Connection;
}

namespace SchemaLookup {

bool hasTable(SqlDb::Connection& connection, const std::string& table);
// The column names of a table; empty when there is no such table.
std::set<std::string> columnsOf(SqlDb::Connection& connection, const std::string& table);
bool hasColumn(SqlDb::Connection& connection, const std::string& table, const std::string& column);

// The column names of one table of one connection, read again only when the
// layout may have changed since the last read (the connection's layout
// generation), for statements that run often.
class ColumnCache {
public:
    explicit ColumnCache(std::string table) : m_table(std::move(table)) {}
    std::set<std::string> columns(SqlDb::Connection& connection);

private:
    const std::string m_table;
    std::mutex m_lock;
    bool m_read = false;
    uint64_t m_generation = 0;
    const SqlDb::Connection* m_connection = nullptr;
    std::set<std::string> m_columns;
};

// True when the table exists; otherwise notes that `statement` was skipped.
bool requireTable(SqlDb::Connection& connection, const std::string& table, const std::string& statement);
// True when the table has the column; otherwise notes that `statement` was
// skipped.
bool requireColumn(SqlDb::Connection& connection, const std::string& table, const std::string& column,
                   const std::string& statement);

// An identifier between double quotes, inner double quotes doubled. Only
// for names checked against the layout first.
std::string quoteIdentifier(const std::string& name);

}  // namespace SchemaLookup
