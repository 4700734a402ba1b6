/*
 * Looks prepared statements up by their exact text, refuses new ones once the limit is reached,
 * and on clear finalizes every kept statement and empties the map.
 */
#include "Database/StatementCache.h"

#include <sqlite3.h>

namespace SqlDb {

sqlite3_stmt* StatementCache::find(const std::string& sql) const {
    const auto found = m_statements.find(sql);
    return found != m_statements.end() ? found->second : nullptr;
}

bool StatementCache::keep(const std::string& sql, sqlite3_stmt* statement) {
    if (m_statements.size() >= m_limit) return false;
    // emplace leaves an entry already kept for this text in place and returns false, so the caller
    // keeps the statement it offered.
    return m_statements.emplace(sql, statement).second;
}

void StatementCache::clear() {
    for (const auto& entry : m_statements) sqlite3_finalize(entry.second);
    m_statements.clear();
}

}  // namespace SqlDb
