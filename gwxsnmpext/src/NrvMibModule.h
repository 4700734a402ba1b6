#pragma once
// What a router MIB module is made of, and the two patterns every module
// follows: scalars answered by one shared scalar handler, and a table served
// by the agent's table iterator over a list of JSON rows.
//
// A module declares its objects as data: a fetch function (its cached API
// query), a list of ScalarSpec and/or one TableSpec, and registers them with
// registerScalars()/registerTable() from its RegisterRouter...Mib(). The
// readers are plain functions of the API's "result" (or of one row), so a
// test reads a module's values from fixture JSON without an agent, through
// readScalar()/readCell() which apply the same fallbacks as the handlers.
//
// Identifiers: the router MIB is ROUTER_MIB_OID (1.3.6.1.4.1.59317.15).
// Specs hold the part after it: a scalar {g, 1, n} or {g, 1, n, m}, a
// table {g, 1, 1}. Column c of row i is the table followed by .1.c.i.
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "NrvAgent.h"
#include "NrvJsonDb.h"
#include "NrvParsers.h"

namespace gwxsnmp {

extern const oid ROUTER_MIB_OID[8];

// One value as the agent sends it, or noSuchInstance.
struct MibValue {
    enum Kind {
        NO_SUCH_INSTANCE,
        // Leaves the variable unset (an unknown table column).
        UNSET,
        INTEGER,
        OCTET_STRING,
        IP_ADDRESS,
        TIMETICKS,
        COUNTER32,
        GAUGE32,
        COUNTER64,
    };
    Kind kind = NO_SUCH_INSTANCE;
    long number = 0;          // INTEGER; TIMETICKS, COUNTER32, GAUGE32 as unsigned 32-bit
    unsigned long long wide = 0;  // COUNTER64
    std::string bytes;        // OCTET_STRING; IP_ADDRESS (4 bytes)

    static MibValue noSuchInstance();
    static MibValue integer(long value);
    static MibValue octets(const std::string& value);
    static MibValue ipAddress(const nrvmib::IpAddress& value);
    static MibValue timeticks(unsigned long value);
    static MibValue counter32(unsigned long value);
    static MibValue gauge32(unsigned long value);
    static MibValue counter64(unsigned long long value);

    bool operator==(const MibValue& other) const;
    bool operator!=(const MibValue& other) const { return !(*this == other); }
};
// For test messages: "INTEGER 5", "STRING \"x\"", "noSuchInstance", ...
std::string describe(const MibValue& value);

// The shared value conventions of the modules (they never throw).
// TruthValue: 1 true, 2 false or missing, 0 when not a boolean.
long truthValue(const Json::Value& member);
// The number, 0 when it does not convert.
long integerValue(const Json::Value& member);
// The text (a number as its decimal form), empty when it does not convert.
std::string textValue(const Json::Value& member);
// InetAddressType / InetAddress pair of an address or host name text.
MibValue inetAddressType(const Json::Value& member);
MibValue inetAddressValue(const Json::Value& member);

// A module's cached API query: points `result` at the answer, false when
// the read failed.
using Fetch = std::function<bool(Answer& result)>;

// The rows of a table, in order. A row is an element of the answer it was
// built from (kept alive by the list, never copied) or a row the builder
// made of several members.
class RowList {
public:
    class const_iterator {
    public:
        explicit const_iterator(std::vector<const Json::Value*>::const_iterator at) : m_at(at) {}
        const Json::Value& operator*() const { return **m_at; }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

    private:
        std::vector<const Json::Value*>::const_iterator m_at;
    };

    // The answer the rows refer to; empties the list.
    void keep(Answer answer);
    // A row that is `element` of the kept answer as it stands.
    void refer(const Json::Value& element) { m_rows.push_back(&element); }
    // A row made by the builder.
    void add(Json::Value row);
    void clear();

    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Json::Value& operator[](std::size_t index) const { return *m_rows[index]; }
    const_iterator begin() const { return const_iterator(m_rows.begin()); }
    const_iterator end() const { return const_iterator(m_rows.end()); }

private:
    Answer m_answer;
    // Stable addresses for the made rows.
    std::deque<Json::Value> m_made;
    std::vector<const Json::Value*> m_rows;
};

struct ScalarSpec {
    const char* name;
    std::vector<oid> subIds;
    // May throw (Json::Exception and the like) on a member of the wrong
    // type; the fallback is answered instead.
    std::function<MibValue(const Json::Value& result)> read;
    // Answered when `read` throws; noSuchInstance for the objects without a
    // fallback.
    MibValue fallback;
};

struct ColumnSpec {
    unsigned column;
    std::function<MibValue(const Json::Value& row)> read;
    MibValue fallback;
};

struct TableSpec {
    // Source unit (log prefix) and table name ("nrvNiTable").
    const char* unit;
    const char* name;
    std::vector<oid> subIds;
    // Log text when the agent's structures cannot be allocated.
    const char* mallocFailedText;
    Fetch fetch;
    // Builds the rows (row i of the table is element i-1) from the fetched
    // result, which the list keeps. False, or a throw, means no rows.
    std::function<bool(const Json::Value& result, RowList& rows)> rows;
    // Columns 2..lastColumn are served; column 1 is the index.
    unsigned lastColumn;
    std::vector<ColumnSpec> columns;
};

// The value a scalar answers for `result` (fallback on a throw).
MibValue readScalar(const ScalarSpec& spec, const Json::Value& result);
// The value of a column for one row; UNSET for a column the table lacks.
MibValue readCell(const TableSpec& spec, const Json::Value& row, unsigned column);
// The rows of a table from a fetched answer: false (and no rows) on a
// failure of the builder, logged with the table's unit.
bool buildRows(const TableSpec& spec, const Answer& answer, RowList& rows);
// The same from a copy of `result`, for a reader that has no cached answer.
bool buildRows(const TableSpec& spec, const Json::Value& result, RowList& rows);
// Fetch and build, as the first data point of a walk does.
bool fetchRows(const TableSpec& spec, RowList& rows);

// Registers each scalar read-only with the agent; the specs are kept for
// the life of the process.
void registerScalars(Fetch fetch, const std::vector<ScalarSpec>& scalars);

// The agent's table-iterator callbacks of the framework. A table whose
// callbacks must carry names of their own (the IPsec table) wraps these.
struct TableCallbacks {
    Netsnmp_Node_Handler* handler;
    Netsnmp_First_Data_Point* getFirst;
    Netsnmp_Next_Data_Point* getNext;
    Netsnmp_Make_Data_Context* makeContext;
    Netsnmp_Free_Data_Context* freeData;
    Netsnmp_Free_Loop_Context* freeLoop;
};
TableCallbacks frameworkTableCallbacks();
// Registers the table read-only with the agent; the spec is kept for the
// life of the process.
void registerTable(const TableSpec& table, const TableCallbacks& callbacks = frameworkTableCallbacks());

namespace table {
int handler(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
            netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests);
netsnmp_variable_list* getFirst(void** loopContext, void** dataContext, netsnmp_variable_list* index,
                                netsnmp_iterator_info* info);
netsnmp_variable_list* getNext(void** loopContext, void** dataContext, netsnmp_variable_list* index,
                               netsnmp_iterator_info* info);
void* makeContext(void* loopContext, netsnmp_iterator_info* info);
void freeData(void* dataContext, netsnmp_iterator_info* info);
void freeLoop(void* loopContext, netsnmp_iterator_info* info);
}  // namespace table

}  // namespace gwxsnmp
