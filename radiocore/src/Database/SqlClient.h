#pragma once
// The rows of the statements run through one client. A query that keeps its
// rows fills the client; next() walks them once (walking past the last row
// empties the client) and column() reads the current row as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Database/SqlValue.h"

namespace SqlDb {

class Connection;

class Client {
public:
    explicit Client(Connection* connection);
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Runs a statement text (one or more statements) on the connection.
    // Every "?" takes the next of `parameters`, in order across the
    // statements. Without keepRows the rows are dropped afterwards.
    bool query(const std::string& sql, bool keepRows);
    bool query(const std::string& sql, const std::vector<Value>& parameters, bool keepRows);
    // Runs an INSERT; the new row id, or -1 when it failed.
    int64_t insert(const std::string& sql, const std::vector<Value>& parameters = {});

    // Appends one row (a null value becomes an empty text).
    void addRow(int columnCount, const char* const* values);
    // Moves to the next row; false (and the rows dropped) after the last.
    bool next();
    // The current row's value of a column; empty when there is no current
    // row, the index is outside it or the value was NULL.
    std::string column(int index) const;
    // The number of columns of the current row (0 without one).
    std::size_t columnCount() const;
    std::size_t rowCount() const { return m_rows.size(); }
    void clearRows();
    // The rows changed by the last statement run through this client.
    int changes() const { return m_changes; }
    void setChanges(int changes) { m_changes = changes; }

    Connection* getConnection() const { return m_connection; }

private:
    Connection* m_connection;
    int m_cursor = 0;
    int m_changes = 0;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace SqlDb
