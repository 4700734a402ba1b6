/*
 * Tests Session, a caller record that behaves as a Json::Value. Its readers fall back to
 * "unknown", an empty string, zero or a none role when a member is missing or has the wrong type,
 * and its writers first turn any non-object value into an object. Failed attempts are counted
 * against process-wide limits (a maximum count and a lock time), which the fixture resets around
 * each test. The lock time is measured from an update time that a copy of a Session keeps and a
 * plain Json::Value does not. The Builder and toString are checked too, including the hiding of a
 * set token.
 */
#include "session/Session.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using NRV::API::Session;
using NRV::API::UserRole;

namespace {

// The brute-force settings are process-wide; each test starts from the
// defaults and leaves them so.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { restoreDefaults(); }
    void TearDown() override { restoreDefaults(); }
    // Three attempts, and a lock time in the same unit getLockTimeLeft returns: right after a
    // stamp, the lock test expects just under 300000 to be left.
    static void restoreDefaults() {
        Session::setMaxAttempts(3);
        Session::setLockTime(300000);
    }
};

// Wraps a single member in an object, for feeding one key at a time to Session's readers.
Json::Value withMember(const char* key, const Json::Value& value) {
    Json::Value object(Json::objectValue);
    object[key] = value;
    return object;
}

}  // namespace

// Each value is wrong in its own way: an empty object, null, a string, an array, and an object
// whose user is a number. All five read the same defaults, so a numeric user is not turned into
// text.
TEST_F(SessionTest, ReadsDefaultsFromEmptyOrWrongValues) {
    const Json::Value values[] = {
        Json::Value(Json::objectValue),
        Json::Value(),
        Json::Value("not a session"),
        Json::Value(Json::arrayValue),
        withMember(Session::KEY_USER, 7),
    };
    for (const Json::Value& value : values) {
        const Session session(value);
        EXPECT_EQ("unknown", session.getUser()) << value;
        EXPECT_EQ("unknown", session.getAddress()) << value;
        EXPECT_EQ("unknown", session.getPort()) << value;
        EXPECT_EQ("", session.getToken()) << value;
        EXPECT_EQ("", session.getTimestamp()) << value;
        EXPECT_TRUE(session.getRole().isNone()) << value;
        EXPECT_EQ("", session.getRoleName()) << value;
        EXPECT_FALSE(session.isRemoteUser()) << value;
        EXPECT_FALSE(session.isIpcUser()) << value;
        EXPECT_EQ(0, session.getAttempts()) << value;
        EXPECT_EQ(0u, session.getLockTimeLeft()) << value;
    }
}

// The Session starts out holding a string; each setter must turn it into an object instead of
// failing, after which all three writes read back.
TEST_F(SessionTest, WritersTurnAWrongValueIntoAnObject) {
    Session session(Json::Value("not a session"));
    session.setToken("0123456789abcdef0123456789abcdef");
    session.setRole(UserRole::guest());
    session.addAttempt();
    ASSERT_TRUE(session.isObject());
    EXPECT_EQ("0123456789abcdef0123456789abcdef", session.getToken());
    EXPECT_TRUE(session.getRole() == UserRole::guest());
    EXPECT_EQ(1, session.getAttempts());
}

// Port: both an integer and a string read as text, while null and bool read "unknown". Attempts:
// an integer, a numeric string and a whole double read as numbers; a non-numeric string, null and
// bool read 0.
TEST_F(SessionTest, ReadsPortAndAttemptsOfEitherType) {
    const struct {
        Json::Value port;
        std::string text;
    } ports[] = {
        {443, "443"}, {"8080", "8080"}, {Json::Value(), "unknown"}, {true, "unknown"},
    };
    for (const auto& p : ports)
        EXPECT_EQ(p.text, Session(withMember(Session::KEY_PORT, p.port)).getPort()) << p.port;

    const struct {
        Json::Value stored;
        int64_t attempts;
    } attempts[] = {
        {2, 2}, {"2", 2}, {"two", 0}, {Json::Value(), 0}, {false, 0}, {2.0, 2},
    };
    for (const auto& a : attempts)
        EXPECT_EQ(a.attempts, Session(withMember(Session::KEY_ATTEMPTS, a.stored)).getAttempts()) << a.stored;
}

// Members of the value passed to setValue survive unless the Builder writes them: "extra" stays,
// but the token is overwritten with the Builder's empty one. With only a user, address and port
// given, all seven keys are still written, with an empty token and permission and false flags.
TEST_F(SessionTest, BuilderSetsAllSevenMembers) {
    Json::Value base(Json::objectValue);
    base["extra"] = "kept";
    base[Session::KEY_TOKEN] = "overwritten";
    const Session session(Session::Builder("alice").setAddress("10.0.0.2").setPort("22").setValue(base));

    EXPECT_EQ("kept", session["extra"].asString());
    for (const char* key : {Session::KEY_USER, Session::KEY_TOKEN, Session::KEY_ADDRESS, Session::KEY_PORT,
                            Session::KEY_PERMISSION, Session::KEY_ISREMOTEUSER, Session::KEY_ISIPCUSER})
        EXPECT_TRUE(session.isMember(key)) << key;
    EXPECT_EQ("", session[Session::KEY_TOKEN].asString());
    EXPECT_EQ("", session[Session::KEY_PERMISSION].asString());
    EXPECT_FALSE(session[Session::KEY_ISIPCUSER].asBool());
    EXPECT_EQ("[alice] Role [] IP [10.0.0.2] Port [22] Token []", session.toString());

    // The role name "admin" resolves to UserRole::admin(). toString shows "<redacted>" for a
    // non-empty token, while the empty token above printed as empty brackets.
    const Session full(Session::Builder("bob").setToken("t").setRole("admin").setRemoteUser(true).setIpcUser(true));
    EXPECT_TRUE(full.getRole() == UserRole::admin());
    EXPECT_TRUE(full.isRemoteUser());
    EXPECT_TRUE(full.isIpcUser());
    // The token itself never reaches a log line.
    EXPECT_EQ("[bob] Role [admin] IP [] Port [] Token [<redacted>]", full.toString());
}

// An integer port 22 prints as "22". A default Session prints "unknown" for user, IP and port, but
// prints nothing for role and token.
TEST_F(SessionTest, DescribesItselfWithUnknownForMissingParts) {
    Json::Value value(Json::objectValue);
    value[Session::KEY_USER] = "alice";
    value[Session::KEY_PERMISSION] = "admin";
    value[Session::KEY_ADDRESS] = "10.0.0.2";
    value[Session::KEY_PORT] = 22;
    EXPECT_EQ("[alice] Role [admin] IP [10.0.0.2] Port [22] Token []", Session(value).toString());
    EXPECT_EQ("[unknown] Role [] IP [unknown] Port [unknown] Token []", Session().toString());
}

// With the default maximum of 3, attempts go 1, 2, 3 and then stay at 3. Attempts left is the
// maximum minus the count, and the session is locked out once none are left. The count is stored
// as an unsigned number.
TEST_F(SessionTest, AttemptsSaturateAtTheMaximum) {
    Session session(Json::Value(Json::objectValue));
    const struct {
        int64_t attempts, left;
        bool locked;
    } afterEach[] = {{1, 2, false}, {2, 1, false}, {3, 0, true}, {3, 0, true}};
    for (const auto& expected : afterEach) {
        session.addAttempt();
        EXPECT_EQ(expected.attempts, session.getAttempts());
        EXPECT_EQ(expected.left, session.getAttemptsLeft());
        EXPECT_EQ(expected.locked, session.isLockedOut());
    }
    EXPECT_TRUE(session[Session::KEY_ATTEMPTS].isUInt());
    session.clearAttempts();
    EXPECT_EQ(0, session.getAttempts());
    EXPECT_FALSE(session.isLockedOut());

    // A maximum of 0 is raised to 1, so two further attempts still leave a count of 1.
    Session::setMaxAttempts(0);
    EXPECT_EQ(1u, Session::getMaxAttempts());
    session.addAttempt();
    session.addAttempt();
    EXPECT_EQ(1, session.getAttempts());
}

// updateTimestamp writes a stamp of eight digits, an underscore and six digits, and starts the
// lock time; right after it, the time left is within 1000 of 300000.
TEST_F(SessionTest, LockTimeCountsFromTheLastStamp) {
    Session session(Json::Value(Json::objectValue));
    session.updateTimestamp();
    EXPECT_TRUE(std::regex_match(session.getTimestamp(), std::regex("[0-9]{8}_[0-9]{6}"))) << session.getTimestamp();
    const uint64_t left = session.getLockTimeLeft();
    EXPECT_GT(left, 299000u);
    EXPECT_LE(left, 300000u);

    // Copy construction and assignment from a Session both keep the update time, so time remains
    // left.
    const Session copy(session);
    EXPECT_GT(copy.getLockTimeLeft(), 0u) << "a copy keeps the update time";
    Session assigned;
    assigned = session;
    EXPECT_GT(assigned.getLockTimeLeft(), 0u);

    // Assigning a plain Json::Value keeps the stamp text but drops the update time, so nothing is
    // left.
    session = Json::Value(session);  // a plain value carries no update time
    EXPECT_EQ(0u, session.getLockTimeLeft());
    EXPECT_FALSE(session.getTimestamp().empty());

    // With a lock time of 0, a fresh stamp leaves no time at all.
    Session::setLockTime(0);
    Session fresh;
    fresh.updateTimestamp();
    EXPECT_EQ(0u, fresh.getLockTimeLeft());
}
