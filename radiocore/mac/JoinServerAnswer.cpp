// What the join server's answer is read for, checked on entry: the result,
// the session keys, the join accept and the device information.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "Lora/JoinServer.h"
#include "Lora/KeyFingerprint.h"
#include "Util/HexText.h"

namespace {

// A 16-byte AES key written in hex takes 32 digits.
constexpr std::size_t KEY_HEX_DIGITS = 32;
constexpr std::size_t JOIN_ACCEPT_LENGTH = 17;
// 17 bytes is a join accept without a CFList, and 33 bytes is one with a 16-byte CFList.
constexpr std::size_t JOIN_ACCEPT_WITH_CHANNELS_LENGTH = 33;
// These are the members whose keys are replaced by fingerprints before an answer is stored.
const char* const KEY_MEMBERS[] = {"NwkSKey", "AppSKey"};

// An empty string passes, so callers check the length separately.
bool isHexText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

const Json::Value* objectMember(const Json::Value& object, const char* name) {
    if (!object.isObject() || !object.isMember(name)) return nullptr;
    return &object[name];
}

// The text of object.name.AESKey, or null.
const Json::Value* keyText(const Json::Value& answer, const char* name) {
    const Json::Value* holder = objectMember(answer, name);
    const Json::Value* key = holder != nullptr ? objectMember(*holder, "AESKey") : nullptr;
    return key != nullptr && key->isString() ? key : nullptr;
}

bool readKey(const Json::Value& answer, const char* name, Lora::CypherKey& key, std::string& reason) {
    const Json::Value* text = keyText(answer, name);
    // The key must be a string of exactly 32 hex digits. reason names the member that failed.
    if (text == nullptr || text->asString().size() != KEY_HEX_DIGITS || !isHexText(text->asString())) {
        reason = std::string(name) + " is not a key of 32 hex digits";
        return false;
    }
    uint8_t bytes[Lora::CypherKey::SIZE];
    hexToBytes(text->asString(), bytes, sizeof bytes, false);
    key = Lora::CypherKey(bytes);
    return true;
}

std::string textWithoutQuotes(const Json::Value& object, const char* name) {
    const Json::Value* value = objectMember(object, name);
    if (value == nullptr || !value->isString()) return std::string();
    std::string text = value->asString();
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

}  // namespace

std::string joinServerToken(const std::string& credential, const std::string& timestamp, const std::string& url) {
    const std::size_t api = url.find("/api/");
    // The SHA-256 input is credential + timestamp + the URL from "/api/" on. For a URL whose path
    // is /api/join, that is credential + timestamp + "/api/join". Without "/api/" in the URL, the
    // input is empty.
    const std::string input = api == std::string::npos ? std::string() : credential + timestamp + url.substr(api);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If the digest fails, the result is an empty token. On success the result is the digest in
    // hex, 64 digits for SHA-256.
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
    return bytesToHex(digest, length, true);
}

// Returns false only when Result.ResultCode is missing or is not a string. A missing Description
// becomes an empty string.
bool readJoinServerResult(const Json::Value& answer, std::string& code, std::string& description) {
    const Json::Value* result = objectMember(answer, "Result");
    const Json::Value* resultCode = result != nullptr ? objectMember(*result, "ResultCode") : nullptr;
    if (resultCode == nullptr || !resultCode->isString()) return false;
    code = resultCode->asString();
    const Json::Value* text = objectMember(*result, "Description");
    description = text != nullptr && text->isString() ? text->asString() : std::string();
    return true;
}

bool readJoinServerSession(const Json::Value& answer, JoinServerSession& session, std::string& reason) {
    // The keys are read in order, so reason names the first member that fails. The session is
    // partly filled when a later step fails.
    if (!readKey(answer, "NwkSKey", session.networkKey, reason)) return false;
    if (!readKey(answer, "AppSKey", session.applicationKey, reason)) return false;
    const Json::Value* payload = objectMember(answer, "PHYPayload");
    const std::string text = payload != nullptr && payload->isString() ? payload->asString() : std::string();
    // The payload must have an even number of hex digits that decode to 17 or 33 bytes. A missing
    // payload is empty and fails the length test.
    const std::size_t length = text.size() / 2;
    if (text.size() % 2 != 0 || !isHexText(text) ||
        (length != JOIN_ACCEPT_LENGTH && length != JOIN_ACCEPT_WITH_CHANNELS_LENGTH)) {
        reason = "PHYPayload is not a join accept of 17 or 33 bytes";
        return false;
    }
    session.joinAccept.assign(length, 0);
    hexToBytes(text, session.joinAccept.data(), length, false);
    return true;
}

Json::Value redactedJoinServerAnswer(const Json::Value& answer) {
    // The answer is copied and the copy is returned. Each key member whose AESKey is a string is
    // replaced by "key " followed by its fingerprint, so a stored or logged answer carries no raw
    // session key.
    Json::Value copy = answer;
    for (const char* name : KEY_MEMBERS) {
        const Json::Value* text = keyText(answer, name);
        if (text == nullptr) continue;
        uint8_t bytes[Lora::CypherKey::SIZE];
        hexToBytes(text->asString(), bytes, sizeof bytes, false);
        copy[name]["AESKey"] = "key " + Lora::keyFingerprint(Lora::CypherKey(bytes));
    }
    return copy;
}

void convertEndDeviceInfo(const Json::Value& endDevice, Json::Value& deviceInfo) {
    const std::pair<const char*, const char*> members[] = {
        {"SerialNumber", "serial_number"},
        {"ProductID", "product_id"},
        {"Name", "name"},
        {"HardwareVersion", "hardware_version"},
        {"FirmwareVersion", "firmware_version"},
    };
    // Each of the five members is always written. A missing or non-string member becomes an empty
    // string, and double quotes are removed from present ones.
    for (const auto& member : members) deviceInfo[member.second] = textWithoutQuotes(endDevice, member.first);
    // class_type is set to "A" only when deviceInfo has no value for it or holds null; an existing
    // class is kept.
    if (!deviceInfo.isMember("class_type") || deviceInfo["class_type"].isNull()) deviceInfo["class_type"] = "A";
}
