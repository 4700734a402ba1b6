// Trap requests from the alert daemon: one System V message per event.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <syslog.h>

#include <nrv/TrapRequestQueue.h>

#include "NrvLog.h"
#include "NrvMsgReceiver.h"

namespace gwxsnmp {

bool MsgReceiver::init() {
    if (m_queueId != -1) return false;
    m_queueId = msgget(NRV::TrapRequestQueue::key(), IPC_CREAT | NRV::TrapRequestQueue::MODE);
    return m_queueId >= 0;
}

void MsgReceiver::registerDispatcher(Dispatcher dispatcher, void* context) {
    m_dispatcher = dispatcher;
    m_context = context;
}

void MsgReceiver::pollAlerts() {
    if (!m_dispatcher) return;
    for (long event = pollNextAlert(); event != 0; event = pollNextAlert()) m_dispatcher(event, m_context);
}

long MsgReceiver::pollNextAlert() {
    if (m_queueId < 0) return 0;
    struct {
        long type;
        char body[1];
    } message;
    // A body, if a writer ever sends one, is cut off: only the type counts.
    if (msgrcv(m_queueId, &message, 0, 0, IPC_NOWAIT | MSG_NOERROR) < 0) {
        if (errno != ENOMSG) log(LOG_WARNING, "failed to pull from message queue [errno=%d]", errno);
        return 0;
    }
    log(LOG_DEBUG, "nrv_msg_receiver: event [%ld] received", message.type);
    return message.type;
}

}  // namespace gwxsnmp
