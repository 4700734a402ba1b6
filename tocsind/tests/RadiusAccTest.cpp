/*
 * Tests the accounting worker that sends event texts to a RADIUS server stub on the loopback
 * address. It covers when the worker stays off, which attributes each request carries per
 * platform, the order in which servers are tried, how a wrongly signed answer is logged, and how
 * the queue drops texts and shuts down. enable points the shared configuration at a stub's port,
 * and the configuration is reset around every test.
 */
#include "RadiusAcc.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AlertConfig.h"
#include "LogCapture.h"
#include "RadiusServerStub.h"

namespace {

using NRV::Testing::LogCapture;

const std::string SECRET = "acct-secret";

// The raw octets of a text, in the form attributesOf gives for string attribute values.
Packet bytes(const std::string& text) { return Packet(text.begin(), text.end()); }

// Builds a vendor-specific value: a zero octet, the vendor id in the next three octets, vendor
// type 11, a length counting the text plus these two octets, then the text. A 20-character text
// gives length 22.
Packet vendorValue(uint32_t vendorId, const std::string& text) {
    Packet value{0, static_cast<uint8_t>(vendorId >> 16), static_cast<uint8_t>(vendorId >> 8),
                 static_cast<uint8_t>(vendorId), 11, static_cast<uint8_t>(text.size() + 2)};
    for (const char c : text) value.push_back(static_cast<uint8_t>(c));
    return value;
}

// Polls the captured log every 10 ms for up to 30 seconds, because the worker thread writes to it
// asynchronously. Returns false if the line never appears.
bool waitForLog(const LogCapture& log, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (log.contains(line)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class AccountingThread : public ::testing::Test {
protected:
    void SetUp() override { AlertConfig::resetForTest(); }
    void TearDown() override { AlertConfig::resetForTest(); }

    // By default uses a timeout of one second and one try, so that a failing case ends quickly.
    static void enable(const RadiusServerStub& server, uint32_t timeout = 1, uint32_t retries = 1) {
        RadiusAccounting& radius = AlertConfig::instance().radius;
        radius.enabled = true;
        radius.secret = SECRET;
        radius.host = "127.0.0.1";
        radius.port = server.port();
        radius.timeout = timeout;
        radius.retries = retries;
        radius.nasIdentity = "P-1 D-1";
    }
};

// When accounting is disabled, and when the secret is empty, init still succeeds, but push refuses
// the text and the stub receives nothing.
TEST_F(AccountingThread, IsOffWhenDisabledOrWithoutSecretAndThenSendsNothing) {
    RadiusServerStub server(SECRET);
    struct Case {
        const char* what;
        bool enabled;
        std::string secret;
    };
    const Case cases[] = {{"disabled", false, SECRET}, {"no secret", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enable(server);
        AlertConfig::instance().radius.enabled = c.enabled;
        AlertConfig::instance().radius.secret = c.secret;
        RadiusAcc accounting;
        accounting.start();
        EXPECT_TRUE(accounting.init());
        EXPECT_FALSE(accounting.push("user admin logged in"));
    }
    EXPECT_TRUE(server.received().empty());
}

TEST_F(AccountingThread, SendsOneAccountingRequestPerEventText) {
    // At 248 octets the text no longer fits a vendor attribute, whose limit the client test puts
    // at 247. That request therefore carries only the NAS identifier.
    const std::string longText(248, 't');
    struct Case {
        const char* what;
        std::string platform;
        std::string nasIdentity;
        std::string text;
        std::vector<std::pair<int, Packet>> attributes;
    };
    // The platform selects the vendor id, and an empty NAS identity leaves attribute 32 out.
    const std::vector<Case> cases = {
        {"standard edition", "GWX", "P-1 D-1", "user admin logged in",
         {{32, bytes("P-1 D-1")}, {26, vendorValue(59317, "user admin logged in")}}},
        {"partner edition", "TVK", "P-1 D-1", "user admin logged in",
         {{32, bytes("P-1 D-1")}, {26, vendorValue(48263, "user admin logged in")}}},
        {"text too long for the vendor attribute", "GWX", "P-1 D-1", longText, {{32, bytes("P-1 D-1")}}},
        {"no NAS identity", "GWX", "", "reboot", {{26, vendorValue(59317, "reboot")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RadiusServerStub server(SECRET);
        enable(server);
        AlertConfig::instance().platform = c.platform;
        AlertConfig::instance().radius.nasIdentity = c.nasIdentity;
        LogCapture log;
        {
            RadiusAcc accounting;
            accounting.start();
            ASSERT_TRUE(accounting.init());
            // An empty text is accepted but sends nothing, so the one request counted belongs to
            // c.text.
            EXPECT_TRUE(accounting.push(""));  // accepted, nothing sent
            EXPECT_TRUE(accounting.push(c.text));
            ASSERT_TRUE(server.waitForReceived(1));
        }
        const std::vector<Packet> requests = server.received();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0][0], 4);
        EXPECT_EQ(attributesOf(requests[0]), c.attributes);
        // No "Return code" line means the answer was accepted, in contrast with the
        // wrong-authenticator test.
        EXPECT_FALSE(log.contains("Return code"));
    }
}

// With both hosts set, the request goes to the secondary server, which matches the client rule
// that the server added last is tried first.
TEST_F(AccountingThread, TriesTheSecondaryServerFirst) {
    RadiusServerStub primary(SECRET);
    RadiusServerStub secondary(SECRET);
    enable(primary);
    AlertConfig::instance().radius.secondaryHost = "127.0.0.1";
    AlertConfig::instance().radius.secondaryPort = secondary.port();
    {
        RadiusAcc accounting;
        accounting.start();
        ASSERT_TRUE(accounting.init());
        accounting.push("event");
        ASSERT_TRUE(secondary.waitForReceived(1));
    }
    EXPECT_TRUE(primary.received().empty());
}

// The stub signs its answer with another secret, so the worker's check fails and it logs return
// code 0.
TEST_F(AccountingThread, AnAnswerWithAWrongAuthenticatorIsReported) {
    RadiusServerStub server("not-the-secret");
    enable(server);
    LogCapture log;
    RadiusAcc accounting;
    accounting.start();
    ASSERT_TRUE(accounting.init());
    accounting.push("event");
    EXPECT_TRUE(waitForLog(log, "Return code = [0]"));
}

// The stub never answers, and with 60-second timeouts and 10 tries the first text keeps the worker
// busy. The next 101 texts queue silently. The 102nd is dropped with a log line, yet push still
// returns true.
TEST_F(AccountingThread, DropsTextsWhileMoreThanAHundredWaitAndStopsWithoutWaitingForTheServer) {
    RadiusServerStub server(SECRET, RadiusServerStub::Answer::NONE);
    enable(server, 60, 10);  // the worker would wait ten minutes on this server
    LogCapture log;
    {
        RadiusAcc accounting;
        accounting.start();
        ASSERT_TRUE(accounting.init());
        accounting.push("first");
        // Waiting for the first datagram makes sure the worker has taken "first" off the queue
        // before the queue is filled.
        ASSERT_TRUE(server.waitForReceived(1));  // the worker holds "first" now
        for (int i = 0; i < 101; ++i) EXPECT_TRUE(accounting.push("waiting " + std::to_string(i)));
        EXPECT_FALSE(log.contains("Queue is full"));
        EXPECT_TRUE(accounting.push("one too many"));
        EXPECT_TRUE(log.contains("Can`t add message to notify radius queue. Queue is full."));
    }
    // Destruction gave up the pending request instead of sitting out its
    // tries (each try would have sent the request again).
    EXPECT_EQ(server.received().size(), 1u);
}

}  // namespace
