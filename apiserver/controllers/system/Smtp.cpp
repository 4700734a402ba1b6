/*
 * Defines the "smtp" model, with its defaults resolved at construction, and the validation of its
 * mail settings.
 */
#include "controllers/system/Smtp.h"

namespace NRV {
namespace GWX {

namespace SmtpKeys {
const char* const COLLECTION = "smtp";
const char* const ENABLED = "enabled";
const char* const SERVER_ADDRESS = "serverAddress";
const char* const SERVER_PORT = "serverPort";
const char* const SOURCE_EMAIL_ADDRESS = "sourceEmailAddress";
const char* const USERNAME = "username";
const char* const PASSWORD = "password";
const char* const MAX_NUMBER_OF_ENTRIES = "maxNumberOfEntries";
const char* const OUTBOX = "outbox";
const char* const TO = "to";
const char* const SUBJECT = "subject";
const char* const BODY = "body";
const char* const ATTACHMENTS = "attachments";
}  // namespace SmtpKeys

Smtp::Smtp() : Model(Builder("smtp", SmtpKeys::COLLECTION).resolveDefaults()) {}

Smtp::~Smtp() = default;

// Stops at the first invalid member. maxNumberOfEntries is checked as a string of at most
// MAX_STRING_LENGTH, like the source address and the credentials.
bool Smtp::doValidate() {
    using namespace SmtpKeys;
    if (!validateBool(ENABLED)) return false;
    if (!validateIpOrDomain(SERVER_ADDRESS)) return false;
    if (!validatePort(SERVER_PORT)) return false;
    for (const char* key : {SOURCE_EMAIL_ADDRESS, USERNAME, PASSWORD, MAX_NUMBER_OF_ENTRIES})
        if (!validateString(key, MAX_STRING_LENGTH)) return false;
    return true;
}

}  // namespace GWX
}  // namespace NRV
