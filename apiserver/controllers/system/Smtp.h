#pragma once
// The mail relay settings ("smtp"): the relay server, its port, the sender
// of every mail the board sends and the login at the relay.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

namespace SmtpKeys {
extern const char* const COLLECTION;
extern const char* const ENABLED;
extern const char* const SERVER_ADDRESS;
extern const char* const SERVER_PORT;
extern const char* const SOURCE_EMAIL_ADDRESS;
extern const char* const USERNAME;
extern const char* const PASSWORD;
extern const char* const MAX_NUMBER_OF_ENTRIES;
extern const char* const OUTBOX;
extern const char* const TO;
extern const char* const SUBJECT;
extern const char* const BODY;
extern const char* const ATTACHMENTS;
}  // namespace SmtpKeys

// Model "smtp", object collection "smtp"; starts from the stored settings.
class Smtp : public Model {
public:
    Smtp();
    ~Smtp() override;

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
