#pragma once
// The network server's configuration document: one process-wide JSON value
// with the sections "lora", "network", "udp", "test" and more. Start-up fills
// it; the MAC layer and the lists read it without a lock.
#include <json/json.h>

#include <string>

Json::Value& networkServerConfig();

// The text of `section`.`key`, or "" when the section or key is missing or
// not a text. Never creates members.
std::string configText(const char* section, const char* key);
