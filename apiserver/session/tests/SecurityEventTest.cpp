// Security event records as the alert daemon reads them off the queue.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LogCapture.h"
#include "SecurityEventQueueReader.h"
#include "session/SecurityEventPosting.h"
#include "session/Session.h"
#include "session/TvkNotifiers.h"

using NRV::SecurityEvent;
using NRV::API::Session;
using NRV::Testing::expectedRecord;
using NRV::Testing::SecurityEventQueueReader;

namespace {

// The kind that expectedRecord writes little-endian into the first four bytes of every record; the
// tests below compare whole records, so a wrong kind shows as a mismatch at the very start.
const int32_t USER = SecurityEvent::USER_EVENT;
const int32_t SYSTEM = SecurityEvent::SYSTEM_EVENT;

// A caller session from a plain JSON object; only the user and address reach the records expected
// below, so the token's value does not show in them.
Session session(const std::string& user, const std::string& address) {
    Json::Value value(Json::objectValue);
    value["user"] = user;
    value["address"] = address;
    value["token"] = "0123456789abcdef0123456789abcdef";
    return Session(value);
}

// The reader is built first, so its queue name is already in the environment when the notifier
// posts. Records come back oldest first, so the failure is at index 0 and the success at index 1,
// and both carry "web" as the detail.
TEST(SecurityEvents, LoginsTravelAsTheirExactRecords) {
    SecurityEventQueueReader reader;
    TvkCommandNotifier notifier;
    notifier.notifyLoginFailure(session("mallory", "192.0.2.44"));
    notifier.notifyLoginSuccess(session("alice", "2001:db8::7"));

    // drain opens the queue without blocking and stops at the first failed receive, so it returns
    // only what is waiting now; the ASSERT stops the test before records are indexed if the count
    // is off.
    const auto records = reader.drain();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(expectedRecord(USER, 7, "mallory", "192.0.2.44", "web"), records[0]);
    EXPECT_EQ(expectedRecord(USER, 8, "alice", "2001:db8::7", "web"), records[1]);
}

// Expected cuts: a 200-character user becomes 127, a 100-character address becomes 63, and 200-
// and 300-character details become 127. Each cut leaves the last byte of its field zero in
// expectedRecord's 392-byte layout, where the user runs from byte 8 to 135 and the address from
// 136 to 199.
TEST(SecurityEvents, TextsAreCutToTheirFieldsAndMissingCallersReadUnknown) {
    SecurityEventQueueReader reader;
    TvkCommandNotifier notifier;
    const std::string longUser(200, 'u');
    const std::string longAddress(100, 'a');
    const std::string longDetail(200, 'd');
    notifier.notifyPasswordChanged(session(longUser, longAddress), longDetail);
    notifier.notifyFirmwareUpgradeFailed(std::string(300, 'r'));
    // A session built from an empty object has neither user nor address, so both read "unknown";
    // the account name travels as the detail.
    notifier.notifyAccountDisabled(Session(Json::Value(Json::objectValue)), "bob");
    notifier.notifySessionExpired("carol");

    const auto records = reader.drain();
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ(expectedRecord(USER, 6, std::string(127, 'u'), std::string(63, 'a'), std::string(127, 'd')), records[0]);
    EXPECT_EQ(expectedRecord(SYSTEM, 41, std::string(127, 'r')), records[1]);
    EXPECT_EQ(expectedRecord(USER, 2, "unknown", "unknown", "bob"), records[2]);
    // A system event never carries an address or a detail.
    EXPECT_EQ(expectedRecord(SYSTEM, 2, "carol"), records[3]);
}

// Each row pairs one notifier call with the exact record it must post. Calls that take no session
// post a system event, which carries no caller. Each row gets a fresh reader, so a row that posts
// zero or two records fails under its own row number instead of shifting every later row.
TEST(SecurityEvents, EveryCommandOperationPostsItsOneEvent) {
    struct Case {
        std::function<void(TvkCommandNotifier&, const Session&)> call;
        std::string record;
    };
    const std::string U = "op", A = "198.51.100.9";
    const Case cases[] = {
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyCommissioned(s); }, expectedRecord(USER, 32, U, A)},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyRestart(s); }, expectedRecord(USER, 45, U, A)},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyLogout(s); }, expectedRecord(USER, 9, U, A, "web")},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyUserBanned("eve"); }, expectedRecord(SYSTEM, 1, "eve")},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyAccountEnabled(s, "bob"); },
         expectedRecord(USER, 3, U, A, "bob")},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyConfigUploadStarted(s); },
         expectedRecord(USER, 130, U, A)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyConfigUploadFailed(); }, expectedRecord(SYSTEM, 45)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyConfigUploadSucceeded(); }, expectedRecord(SYSTEM, 43)},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyConfigDownloadStarted(s); },
         expectedRecord(USER, 129, U, A)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyConfigDownloadSucceeded(); }, expectedRecord(SYSTEM, 44)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyConfigDownloadFailed(); }, expectedRecord(SYSTEM, 42)},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyCertificateUploadStarted(s); },
         expectedRecord(USER, 70, U, A)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyCertificateUploadSucceeded("web"); },
         expectedRecord(SYSTEM, 22, "web")},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyCertificateUploadFailed("web"); },
         expectedRecord(SYSTEM, 23, "web")},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyCertificateGenerateStarted(s); },
         expectedRecord(USER, 71, U, A)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyCertificateGenerateSucceeded(); },
         expectedRecord(SYSTEM, 24)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyCertificateGenerateFailed(); },
         expectedRecord(SYSTEM, 25)},
        {[](TvkCommandNotifier& n, const Session& s) { n.notifyFirmwareUpgradeStarted(s); },
         expectedRecord(USER, 128, U, A)},
        {[](TvkCommandNotifier& n, const Session&) { n.notifyFirmwareInvalid(); }, expectedRecord(SYSTEM, 39)},
    };
    // One notifier serves every row while the queue changes per row: each reader's constructor
    // puts a new queue name in the environment, and its destructor, at the end of the iteration,
    // unlinks that queue and puts the earlier name back.
    TvkCommandNotifier notifier;
    int row = 0;
    for (const Case& c : cases) {
        SecurityEventQueueReader reader;
        c.call(notifier, session(U, A));
        const auto records = reader.drain();
        ASSERT_EQ(1u, records.size()) << "row " << row;
        EXPECT_EQ(c.record, records[0]) << "row " << row;
        ++row;
    }
}

// Only the exact spelling "Wan" is reported as "Cellular"; "WAN" and "Lan" pass through unchanged,
// so the match is case-sensitive.
TEST(SecurityEvents, EventGroupWanIsReportedAsCellular) {
    SecurityEventQueueReader reader;
    const Session caller = session("op", "10.0.0.2");
    for (const char* group : {"Wan", "WAN", "Lan"}) NRV::API::postEventGroupChanged(caller, group);
    const auto records = reader.drain();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(expectedRecord(USER, 66, "op", "10.0.0.2", "Cellular"), records[0]);
    EXPECT_EQ(expectedRecord(USER, 66, "op", "10.0.0.2", "WAN"), records[1]);
    EXPECT_EQ(expectedRecord(USER, 66, "op", "10.0.0.2", "Lan"), records[2]);
}

// Under a umask of 022 a mode left to the umask would lose group write, yet the queue must come
// out 0660, ten messages deep and 392 bytes per message, the size expectedRecord builds. The
// earlier umask is restored right after the post, so later tests are unaffected.
TEST(SecurityEvents, QueueIsCreatedForOwnerAndGroupOnlyWhateverTheUmask) {
    SecurityEventQueueReader reader;
    const mode_t previous = ::umask(022);
    NRV::API::postSystemEvent(NRV::SystemEvent::FIRMWARE_INVALID);
    ::umask(previous);
    unsigned mode = 0;
    long maxMessages = 0;
    long messageSize = 0;
    // inspect opens the queue read-only, so false here means the post never created it.
    ASSERT_TRUE(reader.inspect(mode, maxMessages, messageSize));
    EXPECT_EQ(0660u, mode);
    EXPECT_EQ(10, maxMessages);
    EXPECT_EQ(392, messageSize);
}

// Ten records fill the queue. With nobody draining it, a further post must return -1 at once
// instead of blocking, and three drops in a row log a single warning.
TEST(SecurityEvents, FullQueueDropsWithoutBlockingAndWarnsOncePerStretch) {
    SecurityEventQueueReader reader;
    NRV::Testing::LogCapture log;
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(0, NRV::API::postSystemEvent(NRV::SystemEvent::USER_BANNED, "u" + std::to_string(i)));
    // No reader: the eleventh and later records are lost at once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(-1, NRV::API::postSystemEvent(NRV::SystemEvent::FIRMWARE_INVALID));
    // Counts every occurrence of the text in all the log captured so far, so the counts add up
    // across the whole test.
    const auto count = [&log](const std::string& text) {
        const std::string all = log.text();
        std::size_t found = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(1u, count("WARNING [SECURITY EVENT] Could not post to security event queue"));

    // The three dropped records never reached the queue, so draining yields exactly u1 through u10
    // in posting order.
    const auto queued = reader.drain();
    ASSERT_EQ(10u, queued.size());
    EXPECT_EQ(expectedRecord(SYSTEM, 1, "u1"), queued.front());
    EXPECT_EQ(expectedRecord(SYSTEM, 1, "u10"), queued.back());

    // Room again: the stretch ends with the count of lost records, and the
    // next stretch warns again.
    EXPECT_EQ(0, NRV::API::postSystemEvent(NRV::SystemEvent::FIRMWARE_INVALID));
    // The one post after the drain succeeds and reports the three drops of the stretch that just
    // ended.
    EXPECT_EQ(1u, count("3 security event(s) were lost"));
    // One record is already queued, so nine of these ten posts fill the queue and the tenth fails,
    // which opens a second stretch and a second warning.
    for (int i = 0; i < 10; ++i) NRV::API::postSystemEvent(NRV::SystemEvent::FIRMWARE_INVALID);
    EXPECT_EQ(2u, count("WARNING [SECURITY EVENT] Could not post to security event queue"));
}

}  // namespace
