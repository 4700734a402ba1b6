#pragma once
// Helpers of the console's general commands that tests look at directly.
#include <json/json.h>

#include <string>

// The member name with each "_" or "-" dropped and the character after it
// in upper case: "tx_joins_1st_wnd" gives "txJoins1stWnd".
std::string camelCaseName(const std::string& name);
Json::Value camelCaseMembers(const Json::Value& object);

// The RX2 window of the channel plan in use, as "config plan rx2" shows it.
Json::Value rx2WindowObject();
