/*
 * Validates one member of a JSON object at a time. Every public check starts from checkSet (or its
 * own findMember lookup) and reports through appendFailure, which sets 400, appends the message
 * and returns false, so each check can end in "condition || failMember(...)". The address, mask
 * and port checks reuse the simple checks through boundedText and unsignedMember, which run them
 * against a Scratch error and only say whether the member had that form. Only the calling check's
 * own message is appended, at most once per call.
 */
#include "core/FieldValidators.h"

#include <nrv/Text.h>

#include "core/JsonNumbers.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/TextValidators.h"

namespace NRV {
namespace API {

namespace {

// Returning false lets callers write "return appendFailure(...)" or end a chain of "||" with it.
bool appendFailure(int32_t& code, std::string& error, const std::string& message) {
    code = 400;
    error += message;
    return false;
}

bool failMember(int32_t& code, std::string& error, const std::string& member, const std::string& words) {
    return appendFailure(code, error, "[" + member + "]" + words);
}

// The composite rules run their sub-checks against a scratch error, so only
// the rule's own message reaches the caller.
struct Scratch {
    int32_t code = 0;
    std::string error;
};

// The member's text when it is a text of at most MAX_STRING_LENGTH bytes.
bool boundedText(const Json::Value& node, const std::string& member, std::string& text) {
    Scratch scratch;
    if (!checkString(node, member, Model::MAX_STRING_LENGTH, scratch.code, scratch.error)) return false;
    // checkString has already shown the member exists and is a string, so the dereference cannot
    // be null.
    text = findMember(node, member)->asString();
    return true;
}

bool unsignedMember(const Json::Value& node, const std::string& member, int64_t& value) {
    Scratch scratch;
    if (!checkUInt(node, member, scratch.code, scratch.error)) return false;
    // checkUInt passed, so the value lies in 0..INT32_MAX and fits the 64-bit result. On failure
    // `value` is left untouched.
    value = findMember(node, member)->asInt64();
    return true;
}

// A text check that lets the empty text pass.
bool checkAddressText(const Json::Value& node, const std::string& member, bool (*isValid)(const std::string&)) {
    std::string text;
    // Fails on a missing, non-text or over-long member. The empty text passes before the validator
    // runs.
    return boundedText(node, member, text) && (text.empty() || isValid(text));
}

}  // namespace

bool checkSet(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    // A non-object node gets the one message that does not start with "[member]".
    if (!node.isObject())
        return appendFailure(code, error, "node is not an object, cannot check [" + member + "] property.");
    if (findMember(node, member) == nullptr) return failMember(code, error, member, " property is not set");
    return true;
}

bool checkObject(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    return findMember(node, member)->isObject() || failMember(code, error, member, " must be an object");
}

bool checkArray(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    return findMember(node, member)->isArray() || failMember(code, error, member, " must be an array");
}

bool checkBool(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    return findMember(node, member)->isBool() || failMember(code, error, member, " must be a boolean");
}

bool checkString(const Json::Value& node, const std::string& member, uint32_t maximumLength, int32_t& code,
                 std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    const Json::Value& value = *findMember(node, member);
    if (!value.isString()) return failMember(code, error, member, " must be a string");
    if (value.asString().size() > maximumLength) {
        return failMember(code, error, member,
                          " can be a maximum of " + Text::format(maximumLength) + " characters");
    }
    return true;
}

bool checkInt(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    // Only the range test matters; integralValueIn's converted value is discarded.
    int64_t value = 0;
    return integralValueIn(*findMember(node, member), INT32_MIN, INT32_MAX, value) ||
           failMember(code, error, member, " must be an integer");
}

bool checkUInt(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    int64_t value = 0;
    return integralValueIn(*findMember(node, member), 0, INT32_MAX, value) ||
           failMember(code, error, member, " must be an unsigned integer");
}

bool checkDouble(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    if (!checkSet(node, member, code, error)) return false;
    return isJsonNumber(*findMember(node, member)) || failMember(code, error, member, " must be a float or double");
}

bool checkMask(const Json::Value& node, const std::string& member, uint32_t& prefixLength, int32_t& code,
               std::string& error) {
    int64_t value = 0;
    std::string text;
    // A number is taken as the prefix length. Otherwise a bounded text is read as decimal or,
    // failing that, as a dotted mask, and anything else leaves 0 and fails the range test.
    if (!unsignedMember(node, member, value) && boundedText(node, member, text)) {
        uint64_t parsed = 0;
        // Decimal texts above 32 become 33 so the cast to int64_t cannot wrap and the range test
        // still fails. Example: "24" gives 24, "4000000000" gives 33.
        if (Text::parse(parsed, text)) value = parsed > 32 ? 33 : static_cast<int64_t>(parsed);
        else value = dottedMaskToPrefixLength(text);
    }
    if (value < 1 || value > 32) {
        return failMember(code, error, member,
                          " is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)");
    }
    prefixLength = static_cast<uint32_t>(value);
    return true;
}

bool checkMaskZero(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    // Starting at -1 makes a member that is neither number nor readable text fail, since 0 is a
    // valid length here.
    int64_t value = -1;
    std::string text;
    if (!unsignedMember(node, member, value) && boundedText(node, member, text)) {
        uint32_t parsed = 0;
        unsigned prefix = 0;
        // A decimal or dotted text that cannot be parsed leaves -1 and fails the range test.
        if (Text::parse(parsed, text)) value = parsed;
        else if (parseDottedMask(text, prefix)) value = prefix;
    }
    if (value < 0 || value > 32) {
        return failMember(code, error, member, " is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)");
    }
    return true;
}

bool checkIpAddress(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    return checkAddressText(node, member, isValidIpv4) ||
           failMember(code, error, member, " is not a valid ip address");
}

bool checkIpv6Address(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    return checkAddressText(node, member, isValidIpv6) ||
           failMember(code, error, member, " is not a valid IPv6 address");
}

bool checkIpv6InterfaceAddress(const Json::Value& node, const std::string& member, int32_t& code,
                               std::string& error) {
    return checkAddressText(node, member, isValidIpv6Cidr) ||
           failMember(code, error, member, " is not a valid IPv6 interface address");
}

bool checkDomainName(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    return checkAddressText(node, member, isValidDomainName) ||
           failMember(code, error, member, " is not a valid domain name");
}

bool checkIpOrDomain(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    Scratch scratch;
    // The sub-checks write into the scratch, so a value that is neither gets only the combined
    // message, not three. The empty text passes already in checkIpAddress.
    return checkIpAddress(node, member, scratch.code, scratch.error) ||
           checkDomainName(node, member, scratch.code, scratch.error) ||
           failMember(code, error, member, " is not a valid ip address or domain name");
}

bool checkPort(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    int64_t value = 0;
    std::string text;
    // The text form is tried first. The empty text or an unparsable one leaves 0 and fails;
    // example: "8080" gives 8080, "" fails.
    if (boundedText(node, member, text)) {
        uint32_t parsed = 0;
        if (!text.empty() && Text::parse(parsed, text)) value = parsed;
    } else {
        // Its result is not needed: on failure `value` stays 0 and fails the range test below.
        unsignedMember(node, member, value);
    }
    if (value < 1 || value > 65535) {
        return failMember(code, error, member,
                          " is not a valid port. This field can be set to a value between 1 and 65535");
    }
    return true;
}

bool checkMacAddress(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    std::string text;
    return (boundedText(node, member, text) && isValidMacAddress(text)) ||
           failMember(code, error, member, " is not a valid mac address");
}

bool checkInterfaceName(const Json::Value& node, const std::string& member, int32_t& code, std::string& error) {
    std::string text;
    return (boundedText(node, member, text) && isValidInterfaceName(text)) ||
           failMember(code, error, member, " is not a valid interface name");
}

bool checkOption(const Json::Value& node, const std::string& member, const std::vector<std::string>& options,
                 int32_t& code, std::string& error) {
    // A non-object node or a missing or non-text member falls through to the same "[member] is
    // invalid" message. The loop compares exactly, case included.
    const Json::Value* value = node.isObject() ? findMember(node, member) : nullptr;
    if (value != nullptr && value->isString()) {
        for (const std::string& option : options) {
            if (value->asString() == option) return true;
        }
    }
    return failMember(code, error, member, " is invalid. Options: [" + Text::join(options, ", ") + "]");
}

}  // namespace API
}  // namespace NRV
