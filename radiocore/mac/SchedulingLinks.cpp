/*
 * Wires the scheduling functions into the MAC and downlink link tables, so callers reach receive
 * windows, join completion, join server requests and class B/C scheduling through those pointers.
 */
#include "Device/SchedulingLinks.h"

#include "Device/ClassBcSchedule.h"
#include "Device/DownlinkLinks.h"
#include "Device/ReceiveWindows.h"
#include "Lora/JoinCompletion.h"
#include "Lora/JoinServer.h"
#include "Lora/MacLinks.h"

void connectSchedulingSide(MacLinks& macLinks, DownlinkLinks& downlinkLinks) {
    macLinks.openReceiveWindows = openReceiveWindows;
    macLinks.completeJoin = completeJoin;
    macLinks.requestJoinFromServer = JoinServerRequest;
    downlinkLinks.scheduleClassBcDownlink = scheduleClassBcDownlink;
}
