#pragma once
// Names used by the notification dispatcher outside the server class.
#include <cstdint>
#include <string>

// The tag of an events-socket line for an event category ("Login",
// "Firewall", ...); empty for an unknown category.
std::string eventCategoryName(int32_t category);
