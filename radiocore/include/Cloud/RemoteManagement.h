#pragma once
// The remote-management settings of a check-in answer ("fleet_ora": enabled,
// account_key, server_name, app_store_url). They apply only where
// network.kelpFleetora is on and the board is of the Quillora platform.
// The board's update_remote_management tool is run with its arguments as
// an argument vector: the service's texts never pass through a shell.
#include <json/json.h>

void applyRemoteManagement(const Json::Value& settings);
