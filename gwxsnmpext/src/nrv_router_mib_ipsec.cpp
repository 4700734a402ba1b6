/*
 * Describes the IPsec tunnel table like the other tables, with one row per element of
 * ipsecTunnels. Unlike them, it registers through C-linkage callbacks that each forward to the
 * shared gwxsnmp::table functions. The handler answers requests, getFirst and getNext walk the
 * rows through a loop context, and makeContext turns a loop position into a row's data context.
 * The two free functions release those contexts. register_nrvIpsecTunnelsTable joins the spec with
 * these callbacks.
 */
#include "nrv_router_mib_ipsec.h"

#include "NrvIpsecTunnelsTable.h"
#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace ipsecmib {

namespace {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=ipsecTunnels");
    return cache.get(result);
}

}  // namespace

const TableSpec& table() {
    static const TableSpec spec{
        "nrv_router_mib_ipsec",
        "nrvIpsecTunnelsTable",
        {10, 1, 1},
        "malloc failed in init_nrvIpsecTunnelsTable",
        fetch,
        [](const Json::Value& result, RowList& rows) { return mibvalues::arrayRows(result["ipsecTunnels"], rows); },
        5,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["name"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return inetAddressType(row["remoteWanIp"]); }, MibValue::integer(0)},
            {5, [](const Json::Value& row) { return inetAddressValue(row["remoteWanIp"]); }, MibValue::octets("")},
        },
    };
    return spec;
}

}  // namespace ipsecmib

// Registration goes through the C entry point below, so the table is served by the named
// callbacks.
void RegisterRouterIpSecMib() { register_nrvIpsecTunnelsTable(); }

}  // namespace gwxsnmp

extern "C" {

int nrvIpsecTunnelsTable_handler(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                                 netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    return gwxsnmp::table::handler(handler, reginfo, reqinfo, requests);
}

// Starts a walk of the rows. loopContext receives the iteration state that getNext advances and
// loop_free releases.
netsnmp_variable_list* nrvIpsecTunnelsTable_get_first_data_point(void** loopContext, void** dataContext,
                                                                 netsnmp_variable_list* index,
                                                                 netsnmp_iterator_info* info) {
    return gwxsnmp::table::getFirst(loopContext, dataContext, index, info);
}

netsnmp_variable_list* nrvIpsecTunnelsTable_get_next_data_point(void** loopContext, void** dataContext,
                                                                netsnmp_variable_list* index,
                                                                netsnmp_iterator_info* info) {
    return gwxsnmp::table::getNext(loopContext, dataContext, index, info);
}

// Called once the iterator settles on a row, to turn its loop position into the data context
// handed to the handler.
void* nrvIpsecTunnelsTable_context_convert_function(void* loopContext, netsnmp_iterator_info* info) {
    return gwxsnmp::table::makeContext(loopContext, info);
}

void nrvIpsecTunnelsTable_data_free(void* dataContext, netsnmp_iterator_info* info) {
    gwxsnmp::table::freeData(dataContext, info);
}

void nrvIpsecTunnelsTable_loop_free(void* loopContext, netsnmp_iterator_info* info) {
    gwxsnmp::table::freeLoop(loopContext, info);
}

// The braces fill TableCallbacks by position. get_first and get_next share one signature, and so
// do data_free and loop_free, so swapping either pair would still compile but would walk or free
// wrongly.
void register_nrvIpsecTunnelsTable() {
    gwxsnmp::registerTable(gwxsnmp::ipsecmib::table(),
                           gwxsnmp::TableCallbacks{nrvIpsecTunnelsTable_handler,
                                                   nrvIpsecTunnelsTable_get_first_data_point,
                                                   nrvIpsecTunnelsTable_get_next_data_point,
                                                   nrvIpsecTunnelsTable_context_convert_function,
                                                   nrvIpsecTunnelsTable_data_free, nrvIpsecTunnelsTable_loop_free});
}

}  // extern "C"
