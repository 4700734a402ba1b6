#pragma once
// The outbox: one mail handed to the mail transfer agent (qmail). The mail
// is written to a private temporary file, attachments appended in uuencode
// form, and fed to qmail-inject with the stored sender as envelope sender.
#include <cstdint>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class Smtp;

namespace MailOutbox {

struct Result {
    uint32_t code;     // 200 when the mail was handed over
    std::string text;  // the refusal's text otherwise
};

// Checks the request against the settings and sends the mail. Nothing is
// written and no mail program runs unless every check passed.
Result send(const Smtp& settings, const Json::Value& request);

// The mail file's text before the attachments.
std::string mailText(const std::string& to, const std::string& from, const std::string& subject,
                     const std::string& body);

}  // namespace MailOutbox
}  // namespace GWX
}  // namespace NRV
