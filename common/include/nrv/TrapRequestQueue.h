#pragma once
// SNMP trap requests: the alert daemon asks the SNMP agent plug-in to send a
// trap by leaving a message on a System V message queue. The message type
// is the trap number and the message has no body. The plug-in creates the
// queue; the daemon only opens an existing one, so requests made before the
// agent has loaded the plug-in fail at once.
#include <sys/types.h>

namespace NRV {

class TrapRequestQueue {
public:
    // Also the enterprise number of the router MIB.
    static const key_t DEFAULT_KEY = 59317;
    // Environment variable that sets another key (tests give each run its
    // own queue so that they never meet the machine's own agent).
    static const char* const KEY_VARIABLE;
    // Owner and group (the agent's and the daemon's) may post and drain.
    static const unsigned MODE = 0660;

    // DEFAULT_KEY unless KEY_VARIABLE holds a positive decimal number.
    static key_t key();
};

}  // namespace NRV
