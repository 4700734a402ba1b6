/*
 * Turns module specs into net-snmp registrations and answers the agent's GET requests from JSON
 * obtained through each spec's Fetch. Scalars share one handler: it fetches on every request,
 * reads the value with readScalar and writes it into the varbind through setVariable. Tables use
 * the agent's table iterator. getFirst fetches and builds a RowList, getNext steps through it by
 * position and gives row n the index n+1, and makeContext hands each row to the handler as a
 * RowContext that shares the list. The handler then reads the requested column with readCell. The
 * readers catch any exception from a spec's read function and answer its fallback instead.
 */
#include "NrvMibModule.h"

#include <syslog.h>

#include <memory>

#include <nrv/Text.h>

#include "NrvLog.h"

namespace gwxsnmp {

// The enterprise prefix that fullOid puts in front of every spec's subIds; fullOid copies exactly
// these 8 sub-identifiers.
const oid ROUTER_MIB_OID[8] = {1, 3, 6, 1, 4, 1, 59317, 15};

// ---- values ---------------------------------------------------------------

MibValue MibValue::noSuchInstance() { return MibValue(); }

MibValue MibValue::integer(long value) {
    MibValue result;
    result.kind = INTEGER;
    result.number = value;
    return result;
}

MibValue MibValue::octets(const std::string& value) {
    MibValue result;
    result.kind = OCTET_STRING;
    result.bytes = value;
    return result;
}

MibValue MibValue::ipAddress(const nrvmib::IpAddress& value) {
    MibValue result;
    result.kind = IP_ADDRESS;
    result.bytes.assign(reinterpret_cast<const char*>(value.bytes), sizeof value.bytes);
    return result;
}

namespace {
// Shared by the three unsigned 32-bit kinds; the value is turned back into a u_long in
// setVariable.
MibValue unsignedValue(MibValue::Kind kind, unsigned long value) {
    MibValue result;
    result.kind = kind;
    // Keeps only the low 32 bits, the range of Timeticks, Counter32 and Gauge32: 0x100000005 is
    // stored as 5.
    result.number = static_cast<long>(value & 0xFFFFFFFFul);
    return result;
}
}  // namespace

MibValue MibValue::timeticks(unsigned long value) { return unsignedValue(TIMETICKS, value); }
MibValue MibValue::counter32(unsigned long value) { return unsignedValue(COUNTER32, value); }
MibValue MibValue::gauge32(unsigned long value) { return unsignedValue(GAUGE32, value); }

MibValue MibValue::counter64(unsigned long long value) {
    MibValue result;
    result.kind = COUNTER64;
    result.wide = value;
    return result;
}

bool MibValue::operator==(const MibValue& other) const {
    // Compares every field, including the ones a kind does not use; the factories leave those at 0
    // or empty, so equal kinds with equal payloads compare equal.
    return kind == other.kind && number == other.number && wide == other.wide && bytes == other.bytes;
}

std::string describe(const MibValue& value) {
    switch (value.kind) {
    case MibValue::NO_SUCH_INSTANCE: return "noSuchInstance";
    case MibValue::UNSET: return "unset";
    case MibValue::INTEGER: return "INTEGER " + std::to_string(value.number);
    case MibValue::OCTET_STRING: return "STRING \"" + value.bytes + "\"";
    case MibValue::IP_ADDRESS: {
        std::string text;
        // Each byte is read as unsigned char so that 200 is not printed as negative; bytes 192,
        // 168, 1, 1 print as 192.168.1.1.
        for (unsigned char byte : value.bytes) text += (text.empty() ? "" : ".") + std::to_string(byte);
        return "IpAddress " + text;
    }
    case MibValue::TIMETICKS: return "Timeticks " + std::to_string(value.number);
    case MibValue::COUNTER32: return "Counter32 " + std::to_string(value.number);
    case MibValue::GAUGE32: return "Gauge32 " + std::to_string(value.number);
    case MibValue::COUNTER64: return "Counter64 " + std::to_string(value.wide);
    }
    // Reached only for a kind value outside the enum.
    return "?";
}

// ---- the modules' value conventions ---------------------------------------

long truthValue(const Json::Value& member) {
    // Null counts as false (2). A number is true when it is nonzero, so 0.5 gives 1. Strings,
    // arrays and objects give 0.
    if (member.isNull()) return 2;
    if (member.isBool()) return member.asBool() ? 1 : 2;
    if (member.isNumeric()) return member.asDouble() != 0 ? 1 : 2;
    return 0;
}

long integerValue(const Json::Value& member) {
    try {
        // Null converts to 0 and booleans to 0 or 1. asInt64 throws for a number outside the int64
        // range, such as 1e30, and that case ends in 0. Strings are not converted and also give 0.
        if (member.isNull() || member.isBool() || member.isNumeric()) return static_cast<long>(member.asInt64());
    } catch (const Json::Exception&) {
    }
    return 0;
}

std::string textValue(const Json::Value& member) {
    try {
        // asString renders numbers and booleans as text and null as empty; arrays and objects fall
        // through to the empty result.
        if (!member.isArray() && !member.isObject()) return member.asString();
    } catch (const Json::Exception&) {
    }
    return "";
}

MibValue inetAddressType(const Json::Value& member) {
    nrvmib::InetAddress address;
    // parseInetAddress always returns true, so the result is read from the type it set: IPv4, DNS
    // name, or the default of InetAddress for text that is neither.
    nrvmib::parseInetAddress(textValue(member), address);
    return MibValue::integer(address.type);
}

MibValue inetAddressValue(const Json::Value& member) {
    nrvmib::InetAddress address;
    nrvmib::parseInetAddress(textValue(member), address);
    // Matches inetAddressType: an IPv4 address gives its four bytes, a DNS name gives its text,
    // and anything else gives an empty string.
    if (address.type == nrvmib::INET_IPV4) {
        return MibValue::octets(std::string(reinterpret_cast<const char*>(address.ipv4), 4));
    }
    return MibValue::octets(address.type == nrvmib::INET_DNS ? address.name : "");
}

// ---- reading --------------------------------------------------------------

MibValue readScalar(const ScalarSpec& spec, const Json::Value& result) {
    try {
        // Any exception becomes the spec's fallback, whether from a member of the wrong type or
        // from an empty read function.
        return spec.read(result);
    } catch (...) {
        return spec.fallback;
    }
}

MibValue readCell(const TableSpec& spec, const Json::Value& row, unsigned column) {
    // A linear search by column number. The first ColumnSpec with that number wins, so a later
    // duplicate is never read.
    for (const ColumnSpec& cell : spec.columns) {
        if (cell.column != column) continue;
        try {
            return cell.read(row);
        } catch (...) {
            return cell.fallback;
        }
    }
    // UNSET makes the handler log an unknown column and leave the varbind as it is, instead of
    // answering noSuchInstance.
    MibValue unset;
    unset.kind = MibValue::UNSET;
    return unset;
}

void RowList::keep(Answer answer) {
    // Clears first so that m_rows holds no pointer into the previous answer once m_answer is
    // replaced and that answer may be released.
    clear();
    m_answer = std::move(answer);
}

void RowList::add(Json::Value row) {
    // A deque keeps the addresses of existing elements stable on push_back, so the pointers
    // already in m_rows stay valid as more rows are added.
    m_made.push_back(std::move(row));
    m_rows.push_back(&m_made.back());
}

void RowList::clear() {
    // Drops the pointers before the made rows and the answer they point into.
    m_rows.clear();
    m_made.clear();
    m_answer.reset();
}

bool buildRows(const TableSpec& spec, const Answer& answer, RowList& rows) {
    // The answer is kept before the builder runs, so rows it refers to inside *answer stay alive
    // as long as the list does.
    rows.keep(answer);
    try {
        if (spec.rows(*answer, rows)) return true;
        // Reached when the builder returns false, for example when arrayRows is given a member
        // that is not an array.
        log(LOG_ERR, "%s: array json type expected", spec.unit);
    } catch (const std::exception& error) {
        log(LOG_ERR, "%s: %s", spec.unit, NRV::Text::forLog(error.what()).c_str());
    }
    // On either failure the list ends up empty, with no answer kept.
    rows.clear();
    return false;
}

bool buildRows(const TableSpec& spec, const Json::Value& result, RowList& rows) {
    // Wraps a copy of result in a new shared answer, so the rows do not depend on the caller's
    // object once this returns.
    return buildRows(spec, std::make_shared<const Json::Value>(result), rows);
}

bool fetchRows(const TableSpec& spec, RowList& rows) {
    // Cleared first, so a failed fetch leaves an empty list rather than the rows of an earlier
    // walk.
    rows.clear();
    Answer result;
    if (!spec.fetch(result)) {
        log(LOG_ERR, "%s: get data form API failed", spec.unit);
        return false;
    }
    return buildRows(spec, result, rows);
}

// ---- the agent's side -----------------------------------------------------

namespace {

// Writes one MibValue into the request's varbind. NO_SUCH_INSTANCE becomes a request error, and
// UNSET writes nothing.
void setVariable(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* request, const MibValue& value) {
    netsnmp_variable_list* variable = request->requestvb;
    switch (value.kind) {
    case MibValue::NO_SUCH_INSTANCE:
        netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
        break;
    case MibValue::UNSET:
        break;
    case MibValue::INTEGER:
        snmp_set_var_typed_value(variable, ASN_INTEGER, &value.number, sizeof value.number);
        break;
    case MibValue::OCTET_STRING:
        snmp_set_var_typed_value(variable, ASN_OCTET_STR, value.bytes.data(), value.bytes.size());
        break;
    case MibValue::IP_ADDRESS:
        snmp_set_var_typed_value(variable, ASN_IPADDRESS, value.bytes.data(), value.bytes.size());
        break;
    case MibValue::TIMETICKS:
    case MibValue::COUNTER32:
    case MibValue::GAUGE32: {
        const u_char type = value.kind == MibValue::TIMETICKS  ? ASN_TIMETICKS
                            : value.kind == MibValue::COUNTER32 ? ASN_COUNTER
                                                                : ASN_GAUGE;
        // number holds the value already masked to 32 bits, so widening it back to u_long keeps
        // it; 5 is sent as 5.
        const u_long number = static_cast<u_long>(value.number);
        snmp_set_var_typed_value(variable, type, &number, sizeof number);
        break;
    }
    case MibValue::COUNTER64: {
        struct counter64 wide;
        // Splits wide into 32-bit halves: 0x100000002 becomes high 1, low 2.
        nrvmib::parseCounter64(value.wide, wide);
        snmp_set_var_typed_value(variable, ASN_COUNTER64, &wide, sizeof wide);
        break;
    }
    }
}

std::vector<oid> fullOid(const std::vector<oid>& subIds) {
    // Table subIds {g, 1, 1} become 1.3.6.1.4.1.59317.15.g.1.1.
    std::vector<oid> identifier(ROUTER_MIB_OID, ROUTER_MIB_OID + 8);
    identifier.insert(identifier.end(), subIds.begin(), subIds.end());
    return identifier;
}

// Pairs the module's fetch with one spec. It is stored in the handler's myvoid, where
// scalarHandler finds it.
struct ScalarBinding {
    Fetch fetch;
    ScalarSpec spec;
};

int scalarHandler(netsnmp_mib_handler* handler, netsnmp_handler_registration*, netsnmp_agent_request_info* reqinfo,
                  netsnmp_request_info* requests) {
    const ScalarBinding* binding = static_cast<const ScalarBinding*>(handler->myvoid);
    // Only GET is served; any other mode returns a general error.
    if (reqinfo->mode != MODE_GET) {
        log(LOG_ERR, "unknown mode (%d) in %s\n", reqinfo->mode, binding->spec.name);
        return SNMP_ERR_GENERR;
    }
    Answer result;
    // A failed fetch is answered as noSuchInstance on the request, with no error status returned.
    if (!binding->fetch(result)) {
        netsnmp_set_request_error(reqinfo, requests, SNMP_NOSUCHINSTANCE);
        return SNMP_ERR_NOERROR;
    }
    setVariable(reqinfo, requests, readScalar(binding->spec, *result));
    return SNMP_ERR_NOERROR;
}

// The agent frees the loop context before it asks for the cells, so the
// row context shares the rows instead of copying its row.
struct LoopContext {
    std::shared_ptr<const RowList> rows;
    int position = -1;
};

struct RowContext {
    std::shared_ptr<const RowList> rows;
    int position;
    const Json::Value& row() const { return (*rows)[static_cast<std::size_t>(position)]; }
};

}  // namespace

void registerScalars(Fetch fetch, const std::vector<ScalarSpec>& scalars) {
    for (const ScalarSpec& spec : scalars) {
        // Kept for the life of the agent: the registration points at it.
        ScalarBinding* binding = new ScalarBinding{fetch, spec};
        const std::vector<oid> identifier = fullOid(spec.subIds);
        netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
            spec.name, scalarHandler, identifier.data(), identifier.size(), HANDLER_CAN_RONLY);
        // When the agent cannot create the registration, the binding is freed and this scalar is
        // skipped; the other scalars are still registered.
        if (!registration) {
            delete binding;
            continue;
        }
        // Set before registering, so the handler never runs without its binding.
        registration->handler->myvoid = binding;
        netsnmp_register_read_only_scalar(registration);
    }
}

TableCallbacks frameworkTableCallbacks() {
    return TableCallbacks{table::handler, table::getFirst, table::getNext,
                          table::makeContext, table::freeData, table::freeLoop};
}

void registerTable(const TableSpec& spec, const TableCallbacks& callbacks) {
    // A heap copy is used because both the handler's and the iterator's myvoid point at it, and it
    // must outlive this call. It is freed only on the failure paths.
    const TableSpec* kept = new TableSpec(spec);
    const std::vector<oid> identifier = fullOid(spec.subIds);
    netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
        spec.name, callbacks.handler, identifier.data(), identifier.size(), HANDLER_CAN_RONLY);
    netsnmp_table_registration_info* tableInfo = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    // Each failure path frees exactly what has been allocated so far, together with the copied
    // spec.
    if (!registration || !tableInfo) {
        log(LOG_ERR, "%s", spec.mallocFailedText);
        SNMP_FREE(tableInfo);
        if (registration) netsnmp_handler_registration_free(registration);
        delete kept;
        return;
    }
    netsnmp_iterator_info* iteratorInfo = SNMP_MALLOC_TYPEDEF(netsnmp_iterator_info);
    if (!iteratorInfo) {
        log(LOG_ERR, "%s", spec.mallocFailedText);
        SNMP_FREE(tableInfo);
        netsnmp_handler_registration_free(registration);
        delete kept;
        return;
    }
    registration->handler->myvoid = const_cast<TableSpec*>(kept);
    // One INTEGER index, which getNext fills with position+1.
    netsnmp_table_helper_add_indexes(tableInfo, ASN_INTEGER, 0);
    // Column 1 is the index, so the served columns start at 2; with lastColumn 7 the table serves
    // columns 2 to 7.
    tableInfo->min_column = 2;
    tableInfo->max_column = spec.lastColumn;
    iteratorInfo->get_first_data_point = callbacks.getFirst;
    iteratorInfo->get_next_data_point = callbacks.getNext;
    iteratorInfo->make_data_context = callbacks.makeContext;
    iteratorInfo->free_data_context = callbacks.freeData;
    iteratorInfo->free_loop_context_at_end = callbacks.freeLoop;
    iteratorInfo->table_reginfo = tableInfo;
    // This flag is the net-snmp way of making the handler responsible for freeing iteratorInfo.
    iteratorInfo->flags |= NETSNMP_HANDLER_OWNS_IINFO;
    iteratorInfo->myvoid = const_cast<TableSpec*>(kept);
    log(LOG_DEBUG, "%s: registering table %s as a table iterator\n", spec.unit, spec.name);
    netsnmp_register_table_iterator2(registration, iteratorInfo);
}

namespace table {

int handler(netsnmp_mib_handler* handler, netsnmp_handler_registration*, netsnmp_agent_request_info* reqinfo,
            netsnmp_request_info* requests) {
    const TableSpec* spec = static_cast<const TableSpec*>(handler->myvoid);
    for (netsnmp_request_info* request = requests; request; request = request->next) {
        // Requests another handler already answered are left alone.
        if (request->processed) continue;
        const RowContext* row = nullptr;
        if (reqinfo->mode == MODE_GET) {
            // For GET, the iterator attaches the RowContext that makeContext built for the
            // matching row; a missing context means no row has that index.
            row = static_cast<const RowContext*>(netsnmp_extract_iterator_context(request));
            if (!row) {
                netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
                continue;
            }
        }
        netsnmp_table_request_info* tableInfo = netsnmp_extract_table_info(request);
        if (!tableInfo) continue;
        // Any mode other than GET is logged, and the request is left without a value.
        if (reqinfo->mode != MODE_GET) {
            log(LOG_WARNING, "problem encountered in %s_handler: unsupported mode\n", spec->name);
            continue;
        }
        // row is non-null here, because only GET gets past the check above and GET requires a
        // context.
        const MibValue value = readCell(*spec, row->row(), tableInfo->colnum);
        if (value.kind == MibValue::UNSET) {
            log(LOG_WARNING, "problem encountered in %s: unknown column\n", spec->name);
            continue;
        }
        setVariable(reqinfo, request, value);
    }
    return SNMP_ERR_NOERROR;
}

netsnmp_variable_list* getFirst(void** loopContext, void** dataContext, netsnmp_variable_list* index,
                                netsnmp_iterator_info* info) {
    const TableSpec* spec = static_cast<const TableSpec*>(info->myvoid);
    // A new list is built for each walk, so every walk fetches again.
    auto rows = std::make_shared<RowList>();
    if (!fetchRows(*spec, *rows)) {
        *loopContext = nullptr;
        return nullptr;
    }
    // Position -1 makes the first getNext land on row 0. The unique_ptr owns the context until the
    // agent takes it.
    std::unique_ptr<LoopContext> context(new LoopContext{std::move(rows), -1});
    *loopContext = context.release();
    // Row 0 is produced by the same code as every later row.
    return getNext(loopContext, dataContext, index, info);
}

netsnmp_variable_list* getNext(void** loopContext, void** dataContext, netsnmp_variable_list* index,
                               netsnmp_iterator_info*) {
    LoopContext* context = static_cast<LoopContext*>(*loopContext);
    *dataContext = nullptr;
    if (!context) return nullptr;
    ++context->position;
    // With 3 rows, positions 0, 1 and 2 give indexes 1, 2 and 3, and position 3 ends the walk.
    if (context->position >= static_cast<int>(context->rows->size())) return nullptr;
    snmp_set_var_typed_integer(index, ASN_INTEGER, context->position + 1);
    return index;
}

void* makeContext(void* loopContext, netsnmp_iterator_info*) {
    const LoopContext* context = static_cast<const LoopContext*>(loopContext);
    // Refuses a loop context that is missing, has not yet reached row 0, or has passed the last
    // row.
    if (!context || context->position < 0 || context->position >= static_cast<int>(context->rows->size())) {
        return nullptr;
    }
    // Shares the list rather than pointing at the loop context, because the loop context may be
    // freed before the handler reads the cells.
    return new RowContext{context->rows, context->position};
}

// Deleting a null pointer does nothing, so a row without a context is freed without harm.
void freeData(void* dataContext, netsnmp_iterator_info*) { delete static_cast<RowContext*>(dataContext); }

void freeLoop(void* loopContext, netsnmp_iterator_info*) { delete static_cast<LoopContext*>(loopContext); }

}  // namespace table

}  // namespace gwxsnmp
