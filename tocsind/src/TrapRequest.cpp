#include "TrapRequest.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <nrv/TrapRequestQueue.h>

namespace {

// A request is the message header alone; the plug-in reads only its type.
struct TrapRequestMessage {
    long type;
};

}  // namespace

int sendTrapRequest(long trapNumber) {
    // Never IPC_CREAT: a queue made here would only collect requests that no
    // agent ever drains.
    const int queue = msgget(NRV::TrapRequestQueue::key(), static_cast<int>(NRV::TrapRequestQueue::MODE));
    if (queue == -1) return -1;
    TrapRequestMessage message{trapNumber};
    return msgsnd(queue, &message, 0, IPC_NOWAIT);
}
