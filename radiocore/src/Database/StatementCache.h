#pragma once
// Prepared statements kept for the life of the connection, one per
// statement text, so that the texts run again and again (a packet row, a
// counter) are parsed once. Only texts that hold a single statement are
// kept. Used under the connection lock.
#include <cstddef>
#include <string>
#include <unordered_map>

struct sqlite3_stmt;

namespace SqlDb {

class StatementCache {
public:
    explicit StatementCache(std::size_t limit) : m_limit(limit) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The kept statement of this text, reset and without bound values;
    // null when there is none.
    sqlite3_stmt* find(const std::string& sql) const;
    // Keeps a statement prepared from this text; false (and the caller
    // still owns it) when the cache is full.
    bool keep(const std::string& sql, sqlite3_stmt* statement);
    // Finalizes every kept statement: before the connection is closed.
    void clear();
    std::size_t size() const { return m_statements.size(); }

private:
    std::size_t m_limit;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

}  // namespace SqlDb
