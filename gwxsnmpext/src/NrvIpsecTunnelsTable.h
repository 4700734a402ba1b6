#pragma once
// The IPsec tunnel table under the plain C names the plug-in exports.
#include "NrvAgent.h"

extern "C" {

Netsnmp_Node_Handler nrvIpsecTunnelsTable_handler;
Netsnmp_First_Data_Point nrvIpsecTunnelsTable_get_first_data_point;
Netsnmp_Next_Data_Point nrvIpsecTunnelsTable_get_next_data_point;
Netsnmp_Make_Data_Context nrvIpsecTunnelsTable_context_convert_function;
Netsnmp_Free_Data_Context nrvIpsecTunnelsTable_data_free;
Netsnmp_Free_Loop_Context nrvIpsecTunnelsTable_loop_free;
void register_nrvIpsecTunnelsTable();

}  // extern "C"
