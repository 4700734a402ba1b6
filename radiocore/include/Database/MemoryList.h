#pragma once
// The common shape of the text-keyed lists of records that mirror a database
// table: a plain mutex and a sorted list.
//
// Callers that look records up, add or remove them hold mutex() around the
// list operation. load, updateFromJson and reloadEntry take it themselves.
// Lock order: the list mutex before a record's own mutex, never the reverse.
//
// A record type R provides:
//   R::Row                          its row record (id -1: no row)
//   R(const R::Row&)                the record built from a row
//   R::UPDATE_KEY_MEMBER            key member of updateFromJson's object
//   R::RELOAD_KEY_MEMBER            key member of reloadEntry's object
//   R::changesFromJson(object)      the field changes of the accepted
//                                   members; may throw Json::LogicError
//   mutex(), updated_at
#include <json/json.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Database/BinarySearchVector.h"
#include "Database/RowSource.h"
#include "Util/TimeRecord.h"

template <typename Record>
class MemoryList {
public:
    using Row = typename Record::Row;
    using Records = BinarySearchVector::List<std::string, Record>;
    using Change = std::function<void(Record&)>;

    explicit MemoryList(RowSource<Row> source) : m_source(std::move(source)) {}
    virtual ~MemoryList() = default;
    MemoryList(const MemoryList&) = delete;
    MemoryList& operator=(const MemoryList&) = delete;

    std::mutex& mutex() { return m_mutex; }
    Records& list() { return m_list; }

    // Adds the records of every table row whose key is not in the list yet;
    // records already present are kept as they are. The mutex is taken per
    // row so lookups of other threads interleave with a long load.
    void load() {
        if (!m_source.openTable) return;
        std::function<Row()> readNext = m_source.openTable();
        if (!readNext) return;
        for (;;) {
            std::lock_guard<std::mutex> guard(m_mutex);
            Row row = readNext();
            if (row.id == -1) return;
            m_list.add(std::make_shared<Record>(row));
        }
    }

    // Takes the record out; the caller holds mutex(). Readers that still hold
    // the record keep it alive.
    bool remove(const std::string& key) { return m_list.remove(key); }

    // Applies the accepted members of `object` to the record named by its key
    // member and stamps updated_at. False when there is no such record. A
    // member of the wrong type throws before any field changes.
    bool updateFromJson(const Json::Value& object) {
        std::string key = keyOf(object, Record::UPDATE_KEY_MEMBER);
        std::unique_lock<std::mutex> listLock(m_mutex);
        std::shared_ptr<Record> record = m_list.find(key);
        if (!record) return false;
        std::lock_guard<std::mutex> recordLock(record->mutex());
        listLock.unlock();

        std::vector<Change> changes = Record::changesFromJson(object);
        for (const Change& change : changes) change(*record);
        record->updated_at = currentIsoTime();
        return true;
    }

    // Reads the row named by the object's key member again and puts its
    // record in place of the one with the same key. A key without a row gives
    // a record built from the empty row (its key is ""). Always true.
    bool reloadEntry(const Json::Value& object) {
        std::string key = keyOf(object, Record::RELOAD_KEY_MEMBER);
        Row row = m_source.readRow ? m_source.readRow(key) : Row();
        auto record = std::make_shared<Record>(row);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_list.replace(std::move(record));
        return true;
    }

private:
    static std::string keyOf(const Json::Value& object, const char* member) {
        if (!object.isObject()) return std::string();
        const Json::Value& key = object[member];
        return key.isNull() ? std::string() : key.asString();
    }

    std::mutex m_mutex;
    Records m_list;
    RowSource<Row> m_source;
};
