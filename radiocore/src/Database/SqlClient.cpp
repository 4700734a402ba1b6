/*
 * Client hands statements to its Connection together with a pointer to itself. It holds the text
 * rows appended through addRow and walks them with a cursor that next() advances.
 */
#include "Database/SqlClient.h"

#include "Database/SqlConnection.h"

namespace SqlDb {

// The connection pointer is not owned; the default destructor leaves it alone.
Client::Client(Connection* connection) : m_connection(connection) {}

Client::~Client() = default;

bool Client::query(const std::string& sql, bool keepRows) {
    return m_connection->query(this, sql, {}, keepRows);
}

bool Client::query(const std::string& sql, const std::vector<Value>& parameters, bool keepRows) {
    return m_connection->query(this, sql, parameters, keepRows);
}

int64_t Client::insert(const std::string& sql, const std::vector<Value>& parameters) {
    return m_connection->insert(this, sql, parameters);
}

void Client::addRow(int columnCount, const char* const* values) {
    // Each appended row resets the cursor to before the first row, so the first next() lands on
    // row 0.
    m_cursor = -1;
    std::vector<std::string> row;
    row.reserve(columnCount > 0 ? static_cast<std::size_t>(columnCount) : 0u);
    for (int index = 0; index < columnCount; ++index) {
        // A NULL value becomes empty text, so column() cannot tell NULL from an empty string.
        row.emplace_back(values[index] != nullptr ? values[index] : "");
    }
    m_rows.push_back(std::move(row));
}

bool Client::next() {
    if (m_rows.empty()) return false;
    ++m_cursor;
    // Trace with two rows: the cursor goes from -1 to 0 (true), then from 0 to 1 (true), then from
    // 1 to 2, which equals the size, so the rows are dropped and false is returned.
    if (static_cast<std::size_t>(m_cursor) != m_rows.size()) return true;
    clearRows();
    return false;
}

std::string Client::column(int index) const {
    if (m_cursor < 0 || static_cast<std::size_t>(m_cursor) >= m_rows.size() || index < 0) return std::string();
    const std::vector<std::string>& row = m_rows[static_cast<std::size_t>(m_cursor)];
    return static_cast<std::size_t>(index) < row.size() ? row[static_cast<std::size_t>(index)] : std::string();
}

std::size_t Client::columnCount() const {
    if (m_cursor < 0 || static_cast<std::size_t>(m_cursor) >= m_rows.size()) return 0;
    return m_rows[static_cast<std::size_t>(m_cursor)].size();
}

void Client::clearRows() {
    m_rows.clear();
    // A cursor of 0 over no rows means column() and columnCount() report nothing until rows are
    // added again.
    m_cursor = 0;
}

}  // namespace SqlDb
