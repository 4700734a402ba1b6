#pragma once
// Names of the files in the schedule directory: "<kind>_<token>_<base>_<offset>"
// starts at base + offset (seconds since 1970), "<kind>_<token>" at once.
#include <cstdint>
#include <ctime>
#include <string>

namespace Tidewatch {

struct ScheduleName {
    std::string kind;  // "fota", "mcm" or "cancel"
    int32_t token = 0;
    int32_t startTime = 0;
};

// Only "fota_", "mcm_" and "cancel_" names are schedules. A name ending in
// ".tmp" is a file still being written through a temporary and never is.
bool isScheduleName(const std::string& name);

// False when the name is no schedule name, has another number of fields
// than two or four, or a number field does not read. `now` is the start
// time of a two-field name.
bool parseScheduleName(const std::string& name, std::time_t now, ScheduleName& parsed);

// An unsigned number with automatic base ("0x" hex, a leading "0" octal,
// else decimal); what follows the digits is ignored. False when the text
// starts with no digit of its base or the value needs more than 32 bits.
bool readScheduleNumber(const std::string& text, uint32_t& value);

}  // namespace Tidewatch
