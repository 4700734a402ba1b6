/*
 * Tests the C-style RADIUS client against a local server stub. It covers request signing and
 * answer checks, ignored datagrams, failure callbacks, server order, reading answer attributes,
 * clamping of timeouts and tries, attribute size limits, password hiding and EAP splitting. Each
 * client is held in a unique_ptr whose deleter calls radius_close, so it is closed on every exit,
 * including a failed ASSERT.
 */
#include "RadiusClient.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "RadiusServerStub.h"

namespace {

// The secret both the client and the stub sign with. Tests that need a mismatch give the stub a
// different one.
const std::string CLIENT_SECRET = "s3cret";

struct ClientCloser {
    void operator()(RadiusClient* handle) const { radius_close(handle); }
};
using Client = std::unique_ptr<RadiusClient, ClientCloser>;

// Marks the test failed, without stopping it, when radius_open returns null.
Client openClient() {
    Client client(radius_open(CLIENT_SECRET.c_str()));
    EXPECT_NE(client, nullptr);
    return client;
}

// Filled by recordFailure. It is global because the callback is a plain function with no user
// data, so a test must clear it before use.
std::vector<int> failureEvents;
void recordFailure(int event, RadiusClient*, int) { failureEvents.push_back(event); }

// Two rounds check each request for its code, its length field, its authenticator, its attributes
// in the order they were put, and an identifier that steps by one between requests.
TEST(RadiusClient, AccountingRequestIsSignedWithTheSecretAndItsAnswerChecked) {
    RadiusServerStub server(CLIENT_SECRET);
    Client client = openClient();
    ASSERT_EQ(radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "127.0.0.1", server.port().c_str(), 1, 1), 0);

    std::vector<uint8_t> identifiers;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCOUNTING_REQUEST), 0);
        ASSERT_EQ(radius_put_string(client.get(), RADIUS_NAS_IDENTIFIER, "P1 D1"), 0);
        ASSERT_EQ(radius_put_vendor_string(client.get(), 59317, 11, "user admin logged in"), 0);
        int code = 0;
        ASSERT_EQ(radius_send_request(client.get(), &code), 0);
        EXPECT_EQ(code, RADIUS_ACCOUNTING_RESPONSE);
    }
    EXPECT_STREQ(radius_server_host(client.get()), "127.0.0.1");

    const std::vector<Packet> requests = server.received();
    ASSERT_EQ(requests.size(), 2u);
    for (const Packet& request : requests) {
        EXPECT_EQ(request[0], RADIUS_ACCOUNTING_REQUEST);
        // Octets 2 and 3 hold the packet length in big-endian order, and it must equal the
        // datagram size.
        ASSERT_EQ((request[2] << 8 | request[3]), static_cast<int>(request.size()));
        // The request authenticator is MD5 over the packet with a zero
        // authenticator, followed by the secret.
        Packet zeroed = request;
        // Octets 4 to 19 are the sixteen authenticator octets.
        std::fill(zeroed.begin() + 4, zeroed.begin() + 20, 0);
        EXPECT_EQ(RadiusServerStub::md5({zeroed, Packet(CLIENT_SECRET.begin(), CLIENT_SECRET.end())}),
                  Packet(request.begin() + 4, request.begin() + 20));

        const auto attributes = attributesOf(request);
        ASSERT_EQ(attributes.size(), 2u);
        EXPECT_EQ(attributes[0].first, RADIUS_NAS_IDENTIFIER);
        EXPECT_EQ(std::string(attributes[0].second.begin(), attributes[0].second.end()), "P1 D1");
        EXPECT_EQ(attributes[1].first, RADIUS_VENDOR_SPECIFIC);
        const Packet vendor = attributes[1].second;
        const std::string text = "user admin logged in";
        // The same layout as vendorValue in the accounting test: a zero octet, the vendor id in
        // three octets, type 11, the text length plus 2, then the text.
        Packet expected{0x00, 0x00, 0xe7, 0xb5, 11, static_cast<uint8_t>(text.size() + 2)};
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(vendor, expected);
    }
    // The cast to uint8_t lets a wrap from 255 to 0 still count as a step of one.
    EXPECT_EQ(static_cast<uint8_t>(requests[1][1] - requests[0][1]), 1);
}

// With only noise the wait runs out, so send returns -1 and code stays 0. With a valid answer
// after the noise, send succeeds. Either way the stub got a single datagram, so noise neither ends
// the wait nor causes a resend.
TEST(RadiusClient, DatagramsThatAreNotTheAnswerAreIgnoredAndKeepTheWaitGoing) {
    struct Case {
        RadiusServerStub::Answer answer;
        int result;
    };
    const Case cases[] = {{RadiusServerStub::Answer::NOISE, -1}, {RadiusServerStub::Answer::NOISE_THEN_VALID, 0}};
    for (const Case& c : cases) {
        RadiusServerStub server(CLIENT_SECRET, c.answer);
        Client client = openClient();
        radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "127.0.0.1", server.port().c_str(), 1, 1);
        ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCOUNTING_REQUEST), 0);
        int code = 0;
        EXPECT_EQ(radius_send_request(client.get(), &code), c.result);
        EXPECT_EQ(code, c.result == 0 ? RADIUS_ACCOUNTING_RESPONSE : 0);
        EXPECT_EQ(server.received().size(), 1u);
    }
}

// With 2 tries, each wrongly signed answer counts as a failed try, so two datagrams go out. The
// callback then reports the server failure and then the overall accounting failure, in that order.
TEST(RadiusClient, AnAnswerSignedWithAnotherSecretIsAFailureReportedPerServerAndOverall) {
    RadiusServerStub server("other-secret");
    Client client = openClient();
    failureEvents.clear();
    radius_set_callback(client.get(), recordFailure);
    radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "127.0.0.1", server.port().c_str(), 1, 2);
    ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCOUNTING_REQUEST), 0);
    int code = 0;
    EXPECT_EQ(radius_send_request(client.get(), &code), -1);
    EXPECT_EQ(server.received().size(), 2u);  // one datagram per try
    EXPECT_EQ(failureEvents, (std::vector<int>{RADIUS_EVENT_ACCOUNTING_SERVER_FAILED, RADIUS_EVENT_ACCOUNTING_FAILED}));
}

// The server added second is tried first. It never answers, so the first request moves on to the
// first server. The next request starts at the server that answered, so the silent server sees one
// datagram and the other sees two.
TEST(RadiusClient, TheServerAddedLastIsTriedFirstUntilAnotherAnswers) {
    RadiusServerStub first(CLIENT_SECRET);
    RadiusServerStub second(CLIENT_SECRET, RadiusServerStub::Answer::NONE);
    Client client = openClient();
    radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "127.0.0.1", first.port().c_str(), 1, 1);
    radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "127.0.0.1", second.port().c_str(), 1, 1);

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCOUNTING_REQUEST), 0);
        ASSERT_EQ(radius_send_request(client.get(), nullptr), 0);
    }
    EXPECT_EQ(second.received().size(), 1u);  // only the first request went there
    EXPECT_EQ(first.received().size(), 2u);
}

// The stub answers with this fixed attribute list, which the reading calls then walk.
TEST(RadiusClient, AnswerAttributesAreFoundAndRead) {
    RadiusServerStub server(CLIENT_SECRET);
    const Packet attributes = {
        32, 5, 'n', 'a', 's',                              // NAS-Identifier "nas"
        26, 12, 0, 0, 0xe7, 0xb5, 3, 6, 0, 0, 0x01, 0x2c,  // vendor 59317, type 3, integer 300
        26, 12, 0, 0, 0xbc, 0x87, 4, 6, 10, 0, 0, 1,       // vendor 48263, type 4, address 10.0.0.1
        79, 4, 'a', 'b', 79, 3, 'c',                       // EAP-Message in two pieces
    };
    server.setAnswerAttributes(attributes);
    Client client = openClient();
    radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "127.0.0.1", server.port().c_str(), 1, 1);
    ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCOUNTING_REQUEST), 0);
    ASSERT_EQ(radius_send_request(client.get(), nullptr), 0);

    std::vector<int> types;
    int type = 0;
    // A null start returns the first attribute and a null result ends the walk, which yields the
    // types in packet order with repeats kept.
    for (const uint8_t* attr = radius_next_attr(client.get(), nullptr, &type); attr;
         attr = radius_next_attr(client.get(), attr, &type))
        types.push_back(type);
    EXPECT_EQ(types, (std::vector<int>{32, 26, 26, 79, 79}));

    // A null start searches from the first attribute.
    const uint8_t* nas = radius_find_attr(client.get(), nullptr, RADIUS_NAS_IDENTIFIER);
    const uint8_t* value = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(radius_attr_value(nas, &value, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), "nas");

    // Finds the first vendor attribute with vendor 59317 and reads both its integer value and its
    // vendor type.
    const uint8_t* ours = radius_find_vendor_attr(client.get(), nullptr, 59317);
    uint32_t number = 0;
    int vendorType = 0;
    ASSERT_EQ(radius_vendor_int(ours, &number), 0);
    ASSERT_EQ(radius_vendor_type(ours, &vendorType), 0);
    EXPECT_EQ(number, 300u);
    EXPECT_EQ(vendorType, 3);

    // Searching after ours finds the 48263 attribute, whose address comes back in network byte
    // order. No second 48263 attribute follows it.
    const uint8_t* partner = radius_find_vendor_attr(client.get(), ours, 48263);
    in_addr_t address = 0;
    ASSERT_EQ(radius_vendor_addr(partner, &address), 0);
    EXPECT_EQ(address, htonl(0x0a000001));
    EXPECT_EQ(radius_find_vendor_attr(client.get(), partner, 48263), nullptr);

    // The two EAP pieces are joined: three octets fit the buffer exactly, while a length of two
    // gives -1.
    char eap[3];
    std::size_t eapLength = sizeof eap;
    ASSERT_EQ(radius_get_eap_message(client.get(), eap, &eapLength), 0);
    EXPECT_EQ(std::string(eap, eapLength), "abc");
    std::size_t shortLength = 2;
    EXPECT_EQ(radius_get_eap_message(client.get(), eap, &shortLength), -1);
}

// A timeout outside 1 to 60 or a try count outside 1 to 10 is stored as 3. Both ends of each range
// are kept as given.
TEST(RadiusClient, ServerTimeOutsAndTriesOutsideTheirRangesBecomeThree) {
    struct Case {
        int timeout, tries, storedTimeout, storedTries;
    };
    const Case cases[] = {{0, 0, 3, 3}, {61, 11, 3, 3}, {1, 1, 1, 1}, {60, 10, 60, 10}, {-5, -1, 3, 3}};
    Client client = openClient();
    for (const Case& c : cases) {
        ASSERT_EQ(radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, "h", "1813", c.timeout, c.tries), 0);
        int timeout = 0, tries = 0;
        ASSERT_EQ(radius_current_server(client.get(), RADIUS_ACCOUNTING_SERVERS, &timeout, &tries), 0);
        EXPECT_EQ(timeout, c.storedTimeout) << c.timeout;
        EXPECT_EQ(tries, c.storedTries) << c.tries;
    }
    // A null host is refused outright.
    EXPECT_EQ(radius_add_server(client.get(), RADIUS_ACCOUNTING_SERVERS, nullptr, "1813", 3, 3), -1);
}

// Puts need a created request first. A string value may hold 1 to 253 octets, and a vendor string
// 1 to 247, because the six vendor header octets also share the 253.
TEST(RadiusClient, AttributesAreRefusedWhenTheyDoNotFit) {
    Client client = openClient();
    const std::string text(300, 'a');
    EXPECT_EQ(radius_put_string(client.get(), RADIUS_NAS_IDENTIFIER, "x"), -1) << "no request created yet";
    ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCOUNTING_REQUEST), 0);

    struct Case {
        const char* what;
        int result;
    };
    // Every call runs while the array is built, in order, and all of them add to the same request.
    const Case cases[] = {
        {"vendor string of 247", radius_put_vendor_string(client.get(), 59317, 11, text.substr(0, 247).c_str())},
        {"vendor string of 248", radius_put_vendor_string(client.get(), 59317, 11, text.substr(0, 248).c_str())},
        {"empty vendor string", radius_put_vendor_string(client.get(), 59317, 11, "")},
        {"string of 253", radius_put_string(client.get(), RADIUS_NAS_IDENTIFIER, text.substr(0, 253).c_str())},
        {"string of 254", radius_put_string(client.get(), RADIUS_NAS_IDENTIFIER, text.substr(0, 254).c_str())},
        {"empty string", radius_put_string(client.get(), RADIUS_NAS_IDENTIFIER, "")},
    };
    const int expected[] = {0, -1, -1, 0, -1, -1};
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, expected[i]) << cases[i].what;

    // The buffer holds 4096 octets: fill it, then one more attribute fails.
    int added = 0;
    while (radius_put_string(client.get(), RADIUS_NAS_IDENTIFIER, text.substr(0, 253).c_str()) == 0) ++added;
    EXPECT_GT(added, 10);
    EXPECT_EQ(radius_create_request(client.get(), 7), -1);
}

// A null or an empty secret produces no client.
TEST(RadiusClient, OpenRefusesAMissingSecret) {
    EXPECT_EQ(radius_open(nullptr), nullptr);
    EXPECT_EQ(radius_open(""), nullptr);
}

// Reverses the User-Password hiding with the secret and the request
// authenticator.
std::string revealPassword(const Packet& request, const Packet& hidden) {
    // Each 16-octet block is XORed with the MD5 of the secret and the previous hidden block. The
    // first block uses the request authenticator at octets 4 to 19.
    std::string plain;
    Packet previous(request.begin() + 4, request.begin() + 20);
    for (std::size_t block = 0; block < hidden.size(); block += 16) {
        const Packet mask = RadiusServerStub::md5({Packet(CLIENT_SECRET.begin(), CLIENT_SECRET.end()), previous});
        for (std::size_t i = 0; i < 16; ++i) plain += static_cast<char>(hidden[block + i] ^ mask[i]);
        previous.assign(hidden.begin() + block, hidden.begin() + block + 16);
    }
    return plain;
}

// Hidden passwords are zero-padded to a multiple of 16, at least 16 and at most 128 octets, and
// cut after 128. So 17 characters hide in 32 octets and 200 in 128. The request also carries a
// 16-octet Message-Authenticator.
TEST(RadiusClient, AccessRequestHidesThePasswordAndCarriesAMessageAuthenticator) {
    RadiusServerStub server(CLIENT_SECRET);
    Client client = openClient();
    radius_add_server(client.get(), RADIUS_AUTHENTICATION_SERVERS, "127.0.0.1", server.port().c_str(), 1, 1);

    struct Case {
        std::string password;
        std::size_t hiddenLength;
    };
    const Case cases[] = {{"", 16}, {"secret", 16}, {std::string(16, 'p'), 16}, {std::string(17, 'p'), 32},
                          {std::string(200, 'p'), 128}};
    for (const Case& c : cases) {
        ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCESS_REQUEST), 0);
        ASSERT_EQ(radius_put_user_password(client.get(), c.password.c_str()), 0);
        int code = 0;
        ASSERT_EQ(radius_send_request(client.get(), &code), 0);
        EXPECT_EQ(code, RADIUS_ACCESS_ACCEPT);

        const Packet request = server.received().back();
        const auto attributes = attributesOf(request);
        ASSERT_EQ(attributes.size(), 2u);
        ASSERT_EQ(attributes[0].second.size(), c.hiddenLength);
        // The expected plain text is the password cut to 128 octets and padded with zeros to the
        // hidden length.
        std::string expected = c.password.substr(0, 128);
        expected.resize(c.hiddenLength, '\0');
        EXPECT_EQ(revealPassword(request, attributes[0].second), expected);
        EXPECT_EQ(attributes[1].first, RADIUS_MESSAGE_AUTHENTICATOR);
        EXPECT_EQ(attributes[1].second.size(), 16u);
    }
}

// 4100 octets cannot fit the 4096-octet buffer and are refused. 600 octets split into pieces of
// 253, 253 and 94.
TEST(RadiusClient, EapMessagesAreCutIntoPiecesOf253Octets) {
    RadiusServerStub server(CLIENT_SECRET);
    Client client = openClient();
    radius_add_server(client.get(), RADIUS_AUTHENTICATION_SERVERS, "127.0.0.1", server.port().c_str(), 1, 1);
    ASSERT_EQ(radius_create_request(client.get(), RADIUS_ACCESS_REQUEST), 0);
    EXPECT_EQ(radius_put_eap_message(client.get(), std::string(4100, 'e').data(), 4100), -1) << "does not fit";
    const std::string data(600, 'e');
    ASSERT_EQ(radius_put_eap_message(client.get(), data.data(), data.size()), 0);
    ASSERT_EQ(radius_send_request(client.get(), nullptr), 0);

    const auto attributes = attributesOf(server.received().back());
    // Four attributes: the three EAP pieces, plus one more after them.
    ASSERT_EQ(attributes.size(), 4u);
    const std::size_t sizes[] = {253, 253, 94};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(attributes[i].first, RADIUS_EAP_MESSAGE);
        EXPECT_EQ(attributes[i].second.size(), sizes[i]);
    }
}

}  // namespace
