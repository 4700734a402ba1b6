#pragma once
// Posting security events to the alert daemon: one record per event, sent
// without waiting on the security event queue. A post never blocks and never
// fails its caller: each form answers 0 when the record was sent and -1
// otherwise, and callers may ignore that. The first of a stretch of records
// that cannot be sent (queue full, no permission) is logged at warning
// level; the next successful post ends the stretch and tells how many were
// lost.
#include <string>

#include <nrv/SecurityEvent.h>
#include <nrv/SecurityEventCodes.h>

namespace NRV {
namespace API {

class Session;

// A user event of `code` on behalf of `session` (its user, 127 characters at
// most, and its address, 63 at most; "unknown" for what it lacks). Does not
// send.
void initUserEvent(SecurityEvent& event, int32_t code, const Session& session);
// A user event without a detail, sent.
int postUserEvent(int32_t code, const Session& session);
// A user event whose detail field carries `detail` (127 characters at most).
int postUserEvent(int32_t code, const Session& session, const std::string& detail);
// A system event with kind and code only.
int postSystemEvent(int32_t code);
// A system event whose user field carries `subject` (127 characters at most).
int postSystemEvent(int32_t code, const std::string& subject);
// The notification event group change: the group "Wan" is reported as
// "Cellular", every other name as it is.
int postEventGroupChanged(const Session& session, const std::string& group);

// Opens the queue (write only, non-blocking; created when absent), sends the
// record with priority 0 and closes the queue again.
int sendSecurityEvent(const SecurityEvent& event);

}  // namespace API
}  // namespace NRV
