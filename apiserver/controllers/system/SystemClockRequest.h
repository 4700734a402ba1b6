#pragma once
// The clock change a system PUT asks for: the current local time with the
// request's "datetime" ("MM/DD/YYYY HH:MM:SS"), or its "date" ("MM/DD/YYYY")
// and "time" ("HH:MM:SS"), put over it. Fields the request does not give
// keep the current values.
#include <cstdint>
#include <ctime>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class SystemClockRequest {
public:
    // The request names a date or a time to set.
    static bool asksForClock(const Json::Value& data);

    // Starts from the current local time; false with the error text when the
    // clock cannot be read or converted.
    bool readNow();
    // Puts the request's date and time over it; false with the error text
    // when a given value is malformed or out of range.
    bool applyRequest(const Json::Value& data);
    // The seconds since the epoch of the result (negative before 1970) and
    // the result in the C library's standard text form.
    std::string toTimeStamp(int64_t& stamp);

    const std::tm& getLocalTime() const { return m_local; }
    const std::string& getError() const { return m_error; }

private:
    bool setDate(const std::string& text);
    bool setTime(const std::string& text);
    bool fail(const std::string& text);

    std::tm m_local{};
    std::string m_error;
};

}  // namespace GWX
}  // namespace NRV
