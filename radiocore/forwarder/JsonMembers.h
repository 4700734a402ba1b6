#pragma once
// Typed reading of the members of one received JSON object. Every value from
// a packet forwarder is checked before use: a member of the wrong type or
// out of its field's range refuses the object instead of being read as
// something else.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace JSON {
namespace Receive {

// The member, or null when absent or when `object` is not an object.
const rapidjson::Value* findMember(const rapidjson::Value& object, const char* name);

// Throws MessageRejectException with the object's compact text as detail.
[[noreturn]] void reject(const rapidjson::Value& object, const std::string& reason);

// A JSON number in dB as centibels (dB times 10, truncated). False when the
// result does not fit a signed 16-bit value or is -32768, which forwarders
// use for "no value".
bool toCentibels(double decibels, int16_t& centibels);

class MemberReader {
public:
    explicit MemberReader(const rapidjson::Value& object) : m_object(object) {}

    bool has(const char* name) const { return findMember(m_object, name) != nullptr; }
    [[noreturn]] void reject(const std::string& reason) const;

    // The member; refused as "Missing '<name>' data member" when absent.
    const rapidjson::Value& require(const char* name) const;
    uint64_t requireUint64(const char* name) const;
    uint32_t requireUint(const char* name, uint32_t maximum = UINT32_MAX) const;
    int32_t requireInt(const char* name) const;
    double requireNumber(const char* name) const;
    std::string requireString(const char* name) const;

    // Optional members: false when absent; refused when of another type.
    bool optionalUint64(const char* name, uint64_t& value) const;
    bool optionalUint(const char* name, uint32_t& value, uint32_t maximum = UINT32_MAX) const;
    bool optionalInt(const char* name, int32_t& value) const;
    bool optionalString(const char* name, std::string& value) const;

private:
    [[noreturn]] void rejectType(const char* name) const;

    const rapidjson::Value& m_object;
};

}  // namespace Receive
}  // namespace JSON
