#pragma once
// The rows a database search hands back.
#include <cstddef>
#include <deque>

#include <json/json.h>

namespace NRV {
namespace API {

class Cursor {
public:
    virtual ~Cursor() = default;

    // Puts a copy at the front, so rows read back newest first.
    void add(const Json::Value& value) { m_rows.push_front(value); }

    const std::deque<Json::Value>& getRows() const { return m_rows; }
    std::size_t size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.empty(); }

private:
    std::deque<Json::Value> m_rows;
};

}  // namespace API
}  // namespace NRV
