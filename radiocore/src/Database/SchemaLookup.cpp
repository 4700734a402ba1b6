#include "Database/SchemaLookup.h"

#include "Database/SkippedStatements.h"
#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"

namespace SchemaLookup {

bool hasTable(SqlDb::Connection& connection, const std::string& table) {
    SqlDb::Client client(&connection);
    // The rows are kept only so that rowCount can be read; a failed query counts as no table.
    return client.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?;", {table}, true) &&
           client.rowCount() > 0;
}

std::set<std::string> columnsOf(SqlDb::Connection& connection, const std::string& table) {
    SqlDb::Client client(&connection);
    std::set<std::string> columns;
    // A failed read and a missing table both give an empty set.
    if (!client.query("SELECT name FROM pragma_table_info(?);", {table}, true)) return columns;
    while (client.next()) columns.insert(client.column(0));
    return columns;
}

bool hasColumn(SqlDb::Connection& connection, const std::string& table, const std::string& column) {
    SqlDb::Client client(&connection);
    return client.query("SELECT name FROM pragma_table_info(?) WHERE name = ?;", {table, column}, true) &&
           client.rowCount() > 0;
}

std::set<std::string> ColumnCache::columns(SqlDb::Connection& connection) {
    // Taken before the read: a change meanwhile makes the next call read again.
    const uint64_t generation = connection.layoutGeneration();
    std::lock_guard<std::mutex> guard(m_lock);
    // The cached set is reused only for the same connection object and the same layout generation.
    if (!m_read || generation != m_generation || &connection != m_connection) {
        m_columns = columnsOf(connection, m_table);
        m_generation = generation;
        m_connection = &connection;
        // No columns: no table, or a failed read; asked again next time.
        m_read = !m_columns.empty();
    }
    // The set is returned as a copy while the lock is still held, so a caller never sees it being
    // rebuilt.
    return m_columns;
}

// Queries the database on every call; only the skip note is deduplicated.
bool requireTable(SqlDb::Connection& connection, const std::string& table, const std::string& statement) {
    if (hasTable(connection, table)) return true;
    noteSkippedStatement(statement, "the database has no table " + table);
    return false;
}

bool requireColumn(SqlDb::Connection& connection, const std::string& table, const std::string& column,
                   const std::string& statement) {
    if (hasColumn(connection, table, column)) return true;
    noteSkippedStatement(statement, "table " + table + " has no column " + column);
    return false;
}

std::string quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        // Example: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace SchemaLookup
