// PLACEHOLDER. Multipart uploads have not landed yet; their parser replaces
// this file.
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

bool SessionHandler::parseMultipart() {
    // Until uploads are parsed a multipart body carries no files.
    return false;
}

}  // namespace API
}  // namespace NRV
