#pragma once
// Asks the SNMP agent plug-in for a trap: one message on its System V queue
// (NRV::TrapRequestQueue::key()) whose type is the trap number and whose body
// is empty. The plug-in owns the queue; a missing or full queue fails at once.
//
// Answers 0 when the request was queued, -1 otherwise (errno kept).
int sendTrapRequest(long trapNumber);
