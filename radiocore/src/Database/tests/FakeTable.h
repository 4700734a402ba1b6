#pragma once
// A table of rows held in memory, offered to a memory list as its database.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Database/RowSource.h"

template <typename Row>
class FakeTable {
public:
    explicit FakeTable(std::function<std::string(const Row&)> keyOf) : m_keyOf(std::move(keyOf)) {}

    std::vector<Row> rows;
    // Full-table queries run so far.
    int queries = 0;

    RowSource<Row> source() {
        RowSource<Row> source;
        source.openTable = [this]() -> std::function<Row()> {
            ++queries;
            auto snapshot = std::make_shared<std::vector<Row>>(rows);
            auto next = std::make_shared<std::size_t>(0);
            return [snapshot, next]() { return *next < snapshot->size() ? (*snapshot)[(*next)++] : Row(); };
        };
        source.readRow = [this](const std::string& key) {
            for (const Row& row : rows)
                if (m_keyOf(row) == key) return row;
            return Row();
        };
        return source;
    }

private:
    std::function<std::string(const Row&)> m_keyOf;
};
