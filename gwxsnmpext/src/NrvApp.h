#pragma once
// The plug-in's process-wide application: the router MIB, the traps setting
// and the receiver of the trap requests the alert daemon queues, drained by
// a repeating agent alarm.
#include <list>

#include "NrvMib.h"
#include "NrvMsgReceiver.h"
#include "NrvTrapsConfig.h"

namespace gwxsnmp {

class App {
public:
    static const unsigned POLL_PERIOD_SECONDS = 5;

    static App& instance();

    // Registers the router MIB, reads the traps setting, opens the queue and
    // starts the alarm; false (logged) at the first step that fails.
    bool init();

    static void onTimer(unsigned int registration, void* app);
    static void dispatchAlert(long event, void* app);

    // The list holds the MIBs but does not own them.
    std::list<NrvMib*>& mibs() { return m_mibs; }
    NrvTrapsConfig& trapsConfig() { return m_trapsConfig; }
    MsgReceiver& receiver() { return m_receiver; }

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

private:
    std::list<NrvMib*> m_mibs;
    NrvTrapsConfig m_trapsConfig;
    MsgReceiver m_receiver;
};

}  // namespace gwxsnmp
