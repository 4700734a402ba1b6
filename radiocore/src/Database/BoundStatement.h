#pragma once
// A statement text built together with the values of its "?" placeholders,
// so that no outside value is ever written into the SQL itself.
#include <string>
#include <utility>
#include <vector>

#include "Database/SqlValue.h"

struct BoundStatement {
    std::string sql;
    std::vector<SqlDb::Value> values;

    BoundStatement& text(const std::string& piece) {
        sql += piece;
        return *this;
    }
    // A placeholder and its value.
    BoundStatement& value(SqlDb::Value bound) {
        sql += "?";
        values.push_back(std::move(bound));
        return *this;
    }
    // Drops a trailing separator written after the last of a list of items.
    void dropTrailing(const std::string& separator) {
        if (sql.size() >= separator.size() && sql.compare(sql.size() - separator.size(), separator.size(), separator) == 0)
            sql.erase(sql.size() - separator.size());
    }
};
