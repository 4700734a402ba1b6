/*
 * Implements the typed member reader declared alongside it. Each require method looks up the
 * member, checks its JSON type (and, for unsigned values, an upper bound), and on failure throws
 * MessageRejectException carrying the whole object as compact text. The optional methods return
 * false for an absent member but send a present one through the matching require method, so a
 * member of the wrong type is still refused rather than skipped.
 */
#include "JsonMembers.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

#include "Forwarder/PushData.h"

namespace JSON {
namespace Receive {

// Serialises without whitespace, so the rejection detail shows the offending object on a single
// line.
std::string compactText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

const rapidjson::Value* findMember(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

void reject(const rapidjson::Value& object, const std::string& reason) {
    // A code of -1 marks a rejection that has no numeric code; the catcher only logs other codes.
    throw MessageRejectException{compactText(object), reason, -1};
}

bool toCentibels(double decibels, int16_t& centibels) {
    // Example: 7.25 dB gives 72.5, which truncates to 72; -4.37 gives -43, since truncation goes
    // toward zero. -3276.8 gives -32768 and fails the strict lower bound, and NaN fails both
    // comparisons.
    double scaled = std::trunc(decibels * 10);
    if (!(scaled > INT16_MIN && scaled <= INT16_MAX)) return false;
    centibels = static_cast<int16_t>(scaled);
    return true;
}

void MemberReader::reject(const std::string& reason) const { Receive::reject(m_object, reason); }

void MemberReader::rejectType(const char* name) const {
    reject(std::string("Invalid '") + name + "' data member");
}

const rapidjson::Value& MemberReader::require(const char* name) const {
    const rapidjson::Value* member = findMember(m_object, name);
    if (member == nullptr) reject(std::string("Missing '") + name + "' data member");
    // The dereference is only reached when the member was found, because reject throws.
    return *member;
}

uint64_t MemberReader::requireUint64(const char* name) const {
    const rapidjson::Value& member = require(name);
    if (!member.IsUint64()) rejectType(name);
    return member.GetUint64();
}

uint32_t MemberReader::requireUint(const char* name, uint32_t maximum) const {
    const rapidjson::Value& member = require(name);
    // A value above `maximum` gets the same "Invalid" message as a value of the wrong type.
    if (!member.IsUint() || member.GetUint() > maximum) rejectType(name);
    return member.GetUint();
}

int32_t MemberReader::requireInt(const char* name) const {
    const rapidjson::Value& member = require(name);
    if (!member.IsInt()) rejectType(name);
    return member.GetInt();
}

double MemberReader::requireNumber(const char* name) const {
    const rapidjson::Value& member = require(name);
    if (!member.IsNumber()) rejectType(name);
    // GetDouble also converts integer members, so both 5 and 5.0 are accepted.
    return member.GetDouble();
}

std::string MemberReader::requireString(const char* name) const {
    const rapidjson::Value& member = require(name);
    if (!member.IsString()) rejectType(name);
    return std::string(member.GetString(), member.GetStringLength());
}

bool MemberReader::optionalUint64(const char* name, uint64_t& value) const {
    if (!has(name)) return false;
    value = requireUint64(name);
    return true;
}

bool MemberReader::optionalUint(const char* name, uint32_t& value, uint32_t maximum) const {
    if (!has(name)) return false;
    value = requireUint(name, maximum);
    return true;
}

bool MemberReader::optionalInt(const char* name, int32_t& value) const {
    if (!has(name)) return false;
    value = requireInt(name);
    return true;
}

bool MemberReader::optionalString(const char* name, std::string& value) const {
    if (!has(name)) return false;
    value = requireString(name);
    return true;
}

}  // namespace Receive
}  // namespace JSON
