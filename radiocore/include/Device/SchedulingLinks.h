#pragma once
// Connects the window booking of this layer to the uplink and join paths:
// the class A receive-window choice, the join completion and the remote
// join server go into the MAC links, the class B/C scheduler into the
// downlink links. Start-up calls it once, before any worker thread runs.
struct MacLinks;
struct DownlinkLinks;

void connectSchedulingSide(MacLinks& macLinks, DownlinkLinks& downlinkLinks);
