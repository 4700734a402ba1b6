/*
 * Tests the monitors that turn subscribed security events and the system event-log ring into
 * notifications. The device-boot, user-event and system-event monitors are fed records through
 * onMessage and checked for the notification type and a byte-identical event copy. The syslog
 * monitor is ticked directly over a ring file built by Ring, which marks each slot empty,
 * unacknowledged or acknowledged and writes a trailer whose fields can be spoiled one at a time.
 * The syslog monitor raises a code chosen by the unacknowledged share, and only when that code
 * changes.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nrv/SecurityEvent.h>
#include "EventLogRingFile.h"
#include "TestRoot.h"

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorDeviceBoot.h"
#include "MonitorSyslogEvent.h"
#include "MonitorSystemEvent.h"
#include "MonitorTestSupport.h"
#include "MonitorUserEvent.h"

namespace {

class EventMonitorsTest : public ::testing::Test {
protected:
    // Config is reset on both sides so that a platform set by one test does not leak into the
    // next.
    void SetUp() override { AlertConfig::resetForTest(); }
    void TearDown() override { AlertConfig::resetForTest(); }
    // Shared by all monitors within a test; cases that need a clean record list build their own
    // server.
    MonitorTestServer server_;
};

// Fills the text fields as well, so the byte compare covers more than the header.
NRV::SecurityEvent userEvent() {
    NRV::SecurityEvent event = NRV::SecurityEvent::make(NRV::SecurityEvent::USER_EVENT, 23);
    NRV::SecurityEvent::setText(event.user, sizeof(event.user), "admin");
    NRV::SecurityEvent::setText(event.address, sizeof(event.address), "192.0.2.7");
    event.reserved[63] = 0x5a;  // the copy must reach the very last byte
    return event;
}

TEST_F(EventMonitorsTest, DeviceBootNotifiesOncePerBootRecordByEdition) {
    struct Case {
        const char* platform;
        int32_t type;
        int32_t code;
    };
    // The GWX platform gets a DEVICE_BOOT notification; TVK instead gets SYSTEM_EVENT carrying a
    // new event made with kind 18 and code 16.
    for (const Case& c : {Case{"GWX", Notify::DEVICE_BOOT, 0}, Case{"TVK", Notify::SYSTEM_EVENT, 16}}) {
        SCOPED_TRACE(c.platform);
        AlertConfig::instance().platform = c.platform;
        // A server and a monitor for each case, so notifications from the earlier case don't
        // count.
        MonitorTestServer server;
        MonitorDeviceBoot monitor(server);
        ASSERT_TRUE(monitor.init());
        ASSERT_EQ(1u, server.subscriptions().size());
        EXPECT_EQ(1, server.subscriptions()[0].kind);

        // A record of kind 8 is ignored; only the kind-1 record produces a notification.
        const NRV::SecurityEvent other = NRV::SecurityEvent::make(8, 0);
        monitor.onMessage(&other);
        const NRV::SecurityEvent boot = NRV::SecurityEvent::make(1, 0);
        monitor.onMessage(&boot);
        ASSERT_EQ(1u, server.types.size());
        EXPECT_EQ(c.type, server.types[0]);
        if (c.type == Notify::SYSTEM_EVENT) {
            const NRV::SecurityEvent expected = NRV::SecurityEvent::make(18, c.code);
            ASSERT_EQ(1u, server.events.size());
            // The whole struct is compared, reserved bytes included, so the sent event must match
            // exactly what make(18, c.code) builds.
            EXPECT_EQ(0, std::memcmp(&expected, &server.events[0], sizeof(expected)));
        }
    }
}

TEST_F(EventMonitorsTest, UserAndSystemEventsPassOnAByteForByteCopyOfTheirKindOnly) {
    MonitorUserEvent users(server_);
    MonitorSystemEvent systems(server_);
    ASSERT_TRUE(users.init());
    ASSERT_TRUE(systems.init());
    // Subscriptions are listed in init order: the user monitor's kind 17, then the system
    // monitor's kind 18.
    ASSERT_EQ(2u, server_.subscriptions().size());
    EXPECT_EQ(17, server_.subscriptions()[0].kind);
    EXPECT_EQ(18, server_.subscriptions()[1].kind);

    const NRV::SecurityEvent user = userEvent();
    // The system record is the user record with only its kind changed, so each compare also shows
    // that the two copies were not mixed up.
    NRV::SecurityEvent system = user;
    system.kind = NRV::SecurityEvent::SYSTEM_EVENT;
    users.onMessage(&user);
    systems.onMessage(&system);
    // Crossed kinds are dropped.
    users.onMessage(&system);
    systems.onMessage(&user);

    ASSERT_EQ(2u, server_.types.size());
    ASSERT_EQ(2u, server_.events.size());
    EXPECT_EQ(Notify::USER_EVENT, server_.types[0]);
    EXPECT_EQ(0, std::memcmp(&user, &server_.events[0], sizeof(user)));
    EXPECT_EQ(Notify::SYSTEM_EVENT, server_.types[1]);
    EXPECT_EQ(0, std::memcmp(&system, &server_.events[1], sizeof(system)));
}

// An event-log ring as the system logger leaves it; the trailer's words can
// be spoiled on their own.
struct Ring {
    // SLOT_BYTES sets the size of each slot in the built file; recordSize is only what the trailer
    // claims and can be spoiled apart from it.
    static const uint32_t SLOT_BYTES = 8;
    uint32_t recordSize = SLOT_BYTES;
    // recordCount is likewise only the trailer's claim: bytes() always builds slots.size() slots,
    // 300 here, so raising recordCount describes a ring longer than the file.
    uint32_t recordCount = 300;
    uint32_t next = 0;
    uint32_t magic = NRV::Testing::EventLogRingFile::MAGIC;
    std::vector<int> slots;  // per slot: 0 empty, 1 unacknowledged, 2 acknowledged

    Ring() : slots(recordCount, 0) {}
    // `present` records written in slots [0, present), the first `acknowledged` of them read.
    static Ring filled(uint32_t present, uint32_t acknowledged) {
        Ring ring;
        for (uint32_t i = 0; i < present; ++i) ring.slots[i] = i < acknowledged ? 2 : 1;
        // next points just past the newest record and wraps to 0 when every slot is filled, as
        // with present 300.
        ring.next = present % ring.recordCount;
        return ring;
    }
    std::string bytes() const {
        NRV::Testing::EventLogRingFile file(static_cast<uint32_t>(slots.size()), SLOT_BYTES);
        for (uint32_t i = 0; i < slots.size(); ++i)
            if (slots[i] != 0) file.set(i, "E", slots[i] == 2);
        return file.bytes(next, recordSize, recordCount, magic);
    }
};

class SyslogEventTest : public EventMonitorsTest {
protected:
    void SetUp() override {
        EventMonitorsTest::SetUp();
        // Each test starts without an event-log file.
        NRV::Testing::removeBoardPath(MonitorSyslogEvent::EVENT_LOG_PATH);
    }
    // One tick over `ring`; the code raised, 0 for none.
    int32_t tick(MonitorSyslogEvent& monitor, const Ring& ring) {
        // onAlarm is called without init, so this helper arms nothing itself; the ring is written
        // again for every tick, and only notifications added by this tick are counted. A
        // notification without a recorded event returns -1.
        NRV::Testing::writeBoardFile(MonitorSyslogEvent::EVENT_LOG_PATH, ring.bytes());
        const size_t before = server_.types.size();
        monitor.onAlarm(MonitorSyslogEvent::TICK_TIMER);
        if (server_.types.size() == before) return 0;
        EXPECT_EQ(before + 1, server_.types.size());
        EXPECT_EQ(Notify::SYSTEM_EVENT, server_.types.back());
        EXPECT_FALSE(server_.events.empty());
        return server_.events.empty() ? -1 : server_.events.back().code;
    }
};

TEST_F(SyslogEventTest, FirstEvaluationRaisesTheBandOfTheUnacknowledgedShare) {
    struct Case {
        const char* name;
        uint32_t present;
        uint32_t acknowledged;
        int32_t code;
    };
    // The cases set the bands: 90 % and above raises 17, 75 to 89 % raises 20, 66 to 74 % raises
    // 19 and below 66 % raises 18. For example, 200 present with 68 acknowledged is 132/200 = 66 %
    // and raises 19. With 100 or fewer records nothing is raised, even if none of them is
    // acknowledged.
    const Case cases[] = {
        {"100 records are too few", 100, 0, 0},
        {"101 unacknowledged", 101, 0, 17},
        {"exactly 90 %", 200, 20, 17},
        {"89 %", 200, 22, 20},
        {"exactly 75 %", 200, 50, 20},
        {"70 %", 200, 60, 19},
        {"exactly 66 %", 200, 68, 19},
        {"exactly 65 %", 200, 70, 18},
        {"all acknowledged", 200, 200, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh monitor for each case, so each tick is a first evaluation and raises whatever
        // band it finds.
        MonitorSyslogEvent monitor(server_);
        EXPECT_EQ(c.code, tick(monitor, Ring::filled(c.present, c.acknowledged)));
    }
}

TEST_F(SyslogEventTest, RaisesOnlyWhenTheBandChanges) {
    MonitorSyslogEvent monitor(server_);
    EXPECT_EQ(19, tick(monitor, Ring::filled(200, 60)));
    EXPECT_EQ(0, tick(monitor, Ring::filled(200, 60)));
    // 148 of 200 unacknowledged is 74 %, still in the 66 to 74 % band that was already raised.
    EXPECT_EQ(0, tick(monitor, Ring::filled(200, 52)));  // 74 %: same band
    EXPECT_EQ(20, tick(monitor, Ring::filled(200, 50)));
    // 100 of 200 is 50 %, so the band below 66 % raises 18.
    EXPECT_EQ(18, tick(monitor, Ring::filled(200, 100)));
}

TEST_F(SyslogEventTest, WalkStartsBeforeTheNextSlotAndWrapsAtZero) {
    // Slots 0..98 empty, 99..299 written: from next 0 the walk must begin at
    // the last slot; beginning at slot 0 would find the ring empty.
    Ring ring;
    // 201 unacknowledged records fill slots 99..299: 100 % raises 17.
    for (uint32_t i = 99; i < ring.recordCount; ++i) ring.slots[i] = 1;
    ring.next = 0;
    MonitorSyslogEvent monitor(server_);
    EXPECT_EQ(17, tick(monitor, ring));

    // An empty slot ends the walk: the older, acknowledged records behind it
    // do not count (129 unacknowledged are present, not 249 at 51 %).
    Ring gap = Ring::filled(250, 120);
    // Emptying slot 120 stops the backward walk from slot 249 after slots 249..121, all 129 of
    // them unacknowledged, so the share is 100 % and not 129/249.
    gap.slots[120] = 0;
    MonitorSyslogEvent second(server_);
    EXPECT_EQ(17, tick(second, gap));
}

TEST_F(SyslogEventTest, MalformedLogSkipsTheTickAndKeepsTheTimer) {
    struct Case {
        const char* name;
        void (*spoil)(Ring&);
    };
    // Each case spoils one trailer field of a ring with 200 unacknowledged records, which would
    // otherwise raise 17.
    const Case cases[] = {
        {"record size 0", [](Ring& r) { r.recordSize = 0; }},
        {"record size 1025", [](Ring& r) { r.recordSize = 1025; }},
        {"record count 0", [](Ring& r) { r.recordCount = 0; }},
        {"next past the count", [](Ring& r) { r.next = r.recordCount + 1; }},
        {"bad magic", [](Ring& r) { r.magic = 0x4649464E; }},
        // The trailer claims more slots than the file holds: a read fails.
        {"truncated ring", [](Ring& r) { r.recordCount = 400; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring = Ring::filled(200, 0);
        c.spoil(ring);
        MonitorSyslogEvent monitor(server_);
        EXPECT_EQ(0, tick(monitor, ring));
    }

    // Its own server, with init called, so that the timers the monitor arms can be counted.
    MonitorTestServer server;
    MonitorSyslogEvent monitor(server);
    ASSERT_TRUE(monitor.init());
    NRV::Testing::writeBoardFile(MonitorSyslogEvent::EVENT_LOG_PATH, std::string(16, '\0'));
    monitor.onAlarm(MonitorSyslogEvent::TICK_TIMER);  // a 16-byte file is too short
    NRV::Testing::removeBoardPath(MonitorSyslogEvent::EVENT_LOG_PATH);
    monitor.onAlarm(MonitorSyslogEvent::TICK_TIMER);  // and a missing one is skipped too
    EXPECT_TRUE(server.types.empty());
    // init and both ticks each armed the minute timer again.
    ASSERT_EQ(3u, server.timers().size());
    for (const AlertServer::TimerEntry& timer : server.timers()) {
        EXPECT_EQ(&monitor, timer.handler);
        EXPECT_EQ(MonitorSyslogEvent::TICK_MS, timer.expiry - timer.start);
    }
}

}  // namespace
