#include "Database/SchemaLookup.h"

#include <cstdlib>

#include "Database/SkippedStatements.h"
#include "Database/SqlClient.h"
#include "Database/SqlConnection.h"

namespace SchemaLookup {

bool hasTable(SqlDb::Connection& connection, const std::string& table) {
    SqlDb::Client client(&connection);
    return client.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?;", {table}, true) &&
           client.rowCount() > 0;
}

std::set<std::string> columnsOf(SqlDb::Connection& connection, const std::string& table) {
    SqlDb::Client client(&connection);
    std::set<std::string> columns;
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
    SqlDb::Client client(&connection);
    if (!client.query("PRAGMA schema_version;", true) || !client.next()) return columnsOf(connection, m_table);
    const int64_t version = std::strtoll(client.column(0).c_str(), nullptr, 10);
    std::lock_guard<std::mutex> guard(m_lock);
    if (version != m_version) {
        m_columns = columnsOf(connection, m_table);
        m_version = version;
    }
    return m_columns;
}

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
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace SchemaLookup
