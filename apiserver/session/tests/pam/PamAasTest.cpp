// The PAM service through real Linux-PAM: our preload (loaded by CTest) points
// PAM at the private root's service folder, whose "api" service is our module
// on the root's shadow file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "BoardTemplate.h"
#include "TestRoot.h"
#include "core/ConfigurationDatabase.h"
#include "session/PamAas.h"
#include "session/PasswordHash.h"

using NRV::API::Hash::md5crypt;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::PamAAS;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// Board path of the shadow file: readBoardFile and writeBoardFile resolve it inside the current
// root, and SetUpTestSuite points NSS_WRAPPER_SHADOW at the program root's copy of it.
const char* const SHADOW = "/var/config/shadow";

// Every account is hashed with the same fixed salt, so a hash depends only on the password and the
// test fixtures are reproducible.
std::string hashOf(const std::string& password) { return md5crypt(password, "s4ltS4lt"); }

// One step of a conversation as the client sees it.
struct Step {
    // Result returned by authenticate or changePassword; false means the service refused the step.
    bool ok = false;
    // True once the conversation has ended; false while the service waits for another answer.
    bool done = false;
    // Text the client would show, such as a prompt or an outcome.
    std::string message;
    // Kind of message, such as "question; input hide", "info", "warning" or "error".
    std::string type;
};

// Returns the second field of the first "user:" match, which is the stored hash including any "!"
// lock mark (bob gives "!" plus his hash), or "" when there is no match. The search is a plain
// substring search, so the name must not be the tail of an earlier user's name.
std::string shadowHash(const std::string& user) {
    const std::string shadow = readBoardFile(SHADOW);
    const std::string::size_type start = shadow.find(user + ":");
    if (start == std::string::npos) return "";
    const std::string::size_type from = start + user.size() + 1;
    return shadow.substr(from, shadow.find(':', from) - from);
}

// Points the process, and so every PAM transaction it starts, at another
// root for the life of the object.
class InRoot {
public:
    // Saves the current root and sets NRV_ROOT for the object's lifetime; the destructor writes
    // the saved value back, and copying is deleted so that happens exactly once.
    explicit InRoot(const std::string& root) : m_previous(NRV::Paths::root()) { setenv("NRV_ROOT", root.c_str(), 1); }
    ~InRoot() { setenv("NRV_ROOT", m_previous.c_str(), 1); }
    InRoot(const InRoot&) = delete;
    InRoot& operator=(const InRoot&) = delete;

private:
    std::string m_previous;
};

// Puts the root's "api" service back however a test changed it.
class KeptService {
public:
    // Snapshot of the service file taken on construction and written back on destruction, which
    // also recreates the file when a test has removed it.
    KeptService() : m_content(readBoardFile(SERVICE)) {}
    ~KeptService() { writeBoardFile(SERVICE, m_content); }
    KeptService(const KeptService&) = delete;
    KeptService& operator=(const KeptService&) = delete;

    // The private root's service: read and written only through the board
    // file helpers, which refuse to run without a private root.
    static constexpr const char* SERVICE = "/etc/pam.d/api";

private:
    std::string m_content;
};

// The tests work in the program's root: the account file wrapper takes the
// paths it is given once per process. Each test writes the account files
// and the configuration anew.
class PamService : public ::testing::Test {
protected:
    // Runs once per suite, inside the program root. It decides whether the PAM preload is active,
    // lays out the board files, and sets the NSS wrapper paths. The comment above the class says
    // the wrapper takes those paths only once per process, so they are set here and every test
    // stays in this root.
    static void SetUpTestSuite() {
        const NRV::Testing::ScopedRoot inProgramRoot(NRV::Testing::programRoot());
        const char* preload = std::getenv("LD_PRELOAD");
        // Both the preload library and NRV_BUILD_DIR must be present. Otherwise laidOut stays
        // false and every SetUp fails with the ctest hint.
        wrapped = preload != nullptr && std::strstr(preload, "nrv_pam_root") != nullptr &&
                  std::getenv("NRV_BUILD_DIR") != nullptr;
        if (!wrapped) return;
        const std::string root = NRV::Paths::root();
        // A failed layout is kept as text rather than thrown, so each test fails in SetUp showing
        // the reason instead of the whole suite aborting.
        try {
            NRV::Testing::copyBoardLayout();
            laidOut = true;
        } catch (const std::exception& error) {
            layoutError = error.what();
        }
        setenv("NSS_WRAPPER_PASSWD", (root + "/var/config/passwd").c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", (root + "/var/config/group").c_str(), 1);
        setenv("NSS_WRAPPER_SHADOW", (root + SHADOW).c_str(), 1);
    }

    // Writes fresh account files and configuration before each test, so nothing a test changes
    // leaks into the next one.
    void SetUp() override {
        // Without the preload PAM would read this machine's own configuration.
        ASSERT_TRUE(wrapped) << "run through ctest, which preloads our PAM root library";
        ASSERT_TRUE(laidOut) << layoutError;
        // Four shadow entries. alice and dave are plain accounts. bob's hash carries a "!" lock
        // mark. carol's last-change day is 0, which shadow(5) treats as a change required at next
        // login, and which later shows up as "password expired". The file mode is 0600.
        writeBoardFile(SHADOW,
                       "alice:" + hashOf("alice-pw") + ":19000:0:99999:7:::\n" +
                           "bob:!" + hashOf("bob-pw") + ":19000:0:99999:7:::\n" +
                           "carol:" + hashOf("carol-pw") + ":0:0:99999:7:::\n" +
                           "dave:" + hashOf("dave-pw") + ":19000:0:99999:7:::\n",
                       0600);
        // passwd and group hold only root, alice and dave; bob and carol exist only in the shadow
        // file.
        writeBoardFile("/var/config/passwd",
                       "root:x:0:0:root:/home/root:/bin/sh\n"
                       "alice:x:1001:1001::/home/alice:/bin/sh\n"
                       "dave:x:1002:1002::/home/dave:/bin/sh\n");
        writeBoardFile("/var/config/group", "root:x:0:\nalice:x:1001:\ndave:x:1002:\n");
        // Default password rules: '#' is forbidden and passwords may be at most 12 characters. The
        // refused-change and password-rule tests depend on them.
        writeConfiguration(R"({"charactersNotPermitted": "#", "maxPasswordLength": 12})");
    }

    // Splices the JSON text passwordRules in as the value of "passwordComplexityRules" and reloads
    // the database. A failing ASSERT here returns only from this helper, while still marking the
    // test failed.
    static void writeConfiguration(const std::string& passwordRules) {
        // Roles come from this table: alice is admin, carol guest, dave user. bob has no entry,
        // and failed logins report UserRole::none().
        writeBoardFile("/var/config/db.json", R"({
            "users": [
                {"name": "alice", "permission": "admin", "password": "x", "creationDate": 0},
                {"name": "carol", "permission": "guest", "password": "x", "creationDate": 0},
                {"name": "dave", "permission": "user", "password": "x", "creationDate": 0}
            ],
            "passwordComplexityRules": )" + passwordRules + "}",
                       0600);
        ASSERT_TRUE(Database::instance().reload());
    }

    static Step authenticate(PamAAS& service, const std::string& answer) {
        Step step;
        // Collects the out-parameters of one authenticate call into a Step.
        step.ok = service.authenticate(answer, step.done, step.message, step.type);
        return step;
    }
    static Step changePassword(PamAAS& service, const std::string& answer) {
        Step step;
        step.ok = service.changePassword(answer, step.done, step.message, step.type);
        return step;
    }
    // The expected message doubles as the trace for the other three checks, so a failure shows
    // which step it was.
    static void expectStep(const Step& step, bool ok, bool done, const std::string& type, const std::string& message) {
        EXPECT_EQ(ok, step.ok) << message;
        EXPECT_EQ(done, step.done) << message;
        EXPECT_EQ(type, step.type) << message;
        EXPECT_EQ(message, step.message);
    }
    // Authenticates over the two requests of a login: the question, then the answer.
    static Step logIn(PamAAS& service, const std::string& password) {
        // The first call, with an empty answer, opens the conversation and must be answered with
        // the hidden password question.
        expectStep(authenticate(service, ""), true, false, "question; input hide", "Password: ");
        return authenticate(service, password);
    }

    // Answers the password question, if PAM asks one, with `password`.
    static Step logInAnswering(PamAAS& service, const std::string& password) {
        // When PAM ends the conversation without asking, for example under a pam_permit service or
        // a missing service, the first step is returned and the password is never sent.
        const Step first = authenticate(service, "");
        return first.done ? first : authenticate(service, password);
    }

    // Static because SetUpTestSuite sets them once, before any fixture object exists; they are
    // defined below the class.
    static bool wrapped;
    static bool laidOut;
    static std::string layoutError;
    // Every test object enters the program root, where SetUpTestSuite laid out the files the NSS
    // wrapper reads.
    NRV::Testing::ScopedRoot inProgramRoot{NRV::Testing::programRoot()};
};

bool PamService::wrapped = false;
bool PamService::laidOut = false;
std::string PamService::layoutError;

// Each case uses a fresh service. The second authenticate call shows the outcome is kept: a
// success repeats "Authentication success!", while a failure now reads "Authentication failed!"
// instead of PAM's "Authentication error failure!".
TEST_F(PamService, AuthenticationOutcomesAndTheirRoles) {
    struct Case {
        const char* user;
        const char* password;
        bool ok;
        const char* message;
        UserRole role;
    };
    const std::vector<Case> cases = {
        {"alice", "alice-pw", true, "Authentication success!", UserRole::admin()},
        {"dave", "dave-pw", true, "Authentication success!", UserRole::user()},
        {"alice", "wrong", false, "Authentication error failure!", UserRole::none()},
        {"alice", "", false, "Authentication error failure!", UserRole::none()},
        {"bob", "bob-pw", false, "Authentication error failure!", UserRole::none()},      // locked
        {"nobody", "alice-pw", false, "Authentication error failure!", UserRole::none()},  // unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        // With false as the second argument, changePassword starts by asking for the current
        // password, as the own-change test shows.
        PamAAS service(c.user, false);
        expectStep(logIn(service, c.password), c.ok, true, c.ok ? "info" : "error", c.message);
        EXPECT_EQ(c.role, service.getRole());
        EXPECT_FALSE(service.isRemoteUser());
        // The outcome sticks; a failed service never asks PAM again.
        expectStep(authenticate(service, c.password), c.ok, true, c.ok ? "info" : "error",
                   c.ok ? "Authentication success!" : "Authentication failed!");
    }
}

// An empty user name fails authentication, password change and session opening, each with the
// service's own failure text.
TEST_F(PamService, ServiceWithoutUserFailsWithoutAsking) {
    PamAAS service("", false);
    expectStep(authenticate(service, "alice-pw"), false, true, "error", "Authentication failed!");
    expectStep(changePassword(service, ""), false, true, "error", "Change password failed!");
    EXPECT_FALSE(service.openSession());
}

TEST_F(PamService, NamesAndAnswersHoldingANulByteNeverReachPam) {
    // PAM reads a name and an answer up to their first NUL byte: "alice\0"
    // with alice's password once logged in, and with the role looked up for
    // the whole name found none.
    const std::vector<std::string> names = {std::string("alice\0", 6), std::string("alice\0x", 7),
                                            "alice" + std::string(7, '\0'), std::string(257, 'a')};
    // Each name holds a NUL byte or is 257 characters long, and every operation on it must fail
    // with no role.
    for (const std::string& name : names) {
        SCOPED_TRACE(NRV::Text::forLog(name));
        PamAAS service(name, true);
        expectStep(authenticate(service, "alice-pw"), false, true, "error", "Authentication failed!");
        expectStep(changePassword(service, "fresh-6"), false, true, "error", "Change password failed!");
        EXPECT_FALSE(service.openSession());
        EXPECT_EQ(UserRole::none(), service.getRole());
    }

    // Snapshot of the shadow file, compared after the truncated new password to prove nothing was
    // stored.
    const std::string before = readBoardFile(SHADOW);
    PamAAS login("alice", false);
    // The answer's prefix before the NUL is alice's real password, yet the login is still refused.
    const Step refused = logIn(login, std::string("alice-pw\0x", 10));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.done);
    EXPECT_EQ(UserRole::none(), login.getRole());

    PamAAS change("alice", true);
    // With true as the second argument, the change skips the current-password question and asks
    // straight for the new one.
    expectStep(changePassword(change, ""), true, false, "question; input hide", "New password: ");
    // The NUL-bearing answer ends the conversation outright, rather than bringing a retry prompt.
    const Step cut = changePassword(change, std::string("fresh-6\0x", 9));
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.done);
    EXPECT_EQ(before, readBoardFile(SHADOW));
}

TEST_F(PamService, ExpiredPasswordIsReportedThenLoginCompletes) {
    PamAAS service("carol", false);
    // carol's password is correct, so the step succeeds. Because her day-0 entry is reported as
    // expired, the conversation stays open with a warning, and the next call completes the login
    // with the guest role.
    expectStep(logIn(service, "carol-pw"), true, false, "warning", "password expired");
    expectStep(authenticate(service, "carol-pw"), true, true, "info", "Authentication success!");
    EXPECT_EQ(UserRole::guest(), service.getRole());
    EXPECT_TRUE(service.openSession());
}

// While the login question is pending, a password change and opening a session are refused. The
// pending login is not cancelled.
TEST_F(PamService, AnotherOperationWhileAQuestionIsPendingIsRefused) {
    PamAAS service("alice", false);
    expectStep(authenticate(service, ""), true, false, "question; input hide", "Password: ");
    expectStep(changePassword(service, "x"), false, true, "error", "Change password failed!");
    EXPECT_FALSE(service.openSession());
    // The pending login is still there and completes.
    expectStep(authenticate(service, "alice-pw"), true, true, "info", "Authentication success!");
    EXPECT_TRUE(service.openSession());
}

// Fifty services are each dropped while waiting for the retyped password, and the shadow file must
// still be byte-for-byte unchanged afterwards.
TEST_F(PamService, DroppingAServiceWithAPendingQuestionEndsItsTransaction) {
    const std::string before = readBoardFile(SHADOW);
    for (int i = 0; i < 50; ++i) {
        PamAAS service("alice", true);
        expectStep(changePassword(service, ""), true, false, "question; input hide", "New password: ");
        expectStep(changePassword(service, "fresh-1"), true, false, "question; input hide", "Retype new password: ");
    }
    EXPECT_EQ(before, readBoardFile(SHADOW));
}

TEST_F(PamService, ForcedChangeAsksForTheNewPasswordTwiceAndStoresIt) {
    const std::string oldHash = shadowHash("alice");
    {
        PamAAS service("alice", true);
        expectStep(changePassword(service, ""), true, false, "question; input hide", "New password: ");
        expectStep(changePassword(service, "fresh-1"), true, false, "question; input hide", "Retype new password: ");
        expectStep(changePassword(service, "fresh-1"), true, true, "info", "Change password success!");
    }
    const std::string newHash = shadowHash("alice");
    EXPECT_NE(oldHash, newHash);
    // rfind with position 0 only matches at the start, so this checks for the "$1$" prefix.
    EXPECT_EQ(0u, newHash.rfind("$1$", 0)) << newHash;
    // The eight characters after "$1$" are the salt; hashing "fresh-1" again with that salt must
    // reproduce the stored hash exactly.
    EXPECT_EQ(NRV::API::Hash::md5crypt("fresh-1", newHash.substr(3, 8)), newHash);
    // Nothing else in the file changed, and no temporary file is left.
    EXPECT_NE(std::string::npos, readBoardFile(SHADOW).find("bob:!"));
    std::string listing;
    // No file whose name contains "shadow." may remain in /var/config after the change.
    NRV::System::runShell("ls " + NRV::System::shellQuote(NRV::Paths::map("/var/config")), listing);
    EXPECT_EQ(std::string::npos, listing.find("shadow.")) << listing;

    PamAAS oldPassword("alice", false);
    expectStep(logIn(oldPassword, "alice-pw"), false, true, "error", "Authentication error failure!");
    PamAAS newPassword("alice", false);
    expectStep(logIn(newPassword, "fresh-1"), true, true, "info", "Authentication success!");
}

// For an own change, PAM asks for the current password first, then the new one twice, and
// afterwards logs in with the new password.
TEST_F(PamService, OwnChangeAsksForTheCurrentPasswordFirst) {
    PamAAS service("dave", false);
    expectStep(changePassword(service, ""), true, false, "question; input hide", "(current) UNIX password: ");
    expectStep(changePassword(service, "dave-pw"), true, false, "question; input hide", "New password: ");
    expectStep(changePassword(service, "fresh-2"), true, false, "question; input hide", "Retype new password: ");
    expectStep(changePassword(service, "fresh-2"), true, true, "info", "Change password success!");
    PamAAS again("dave", false);
    expectStep(logIn(again, "fresh-2"), true, true, "info", "Authentication success!");
}

// Each case lists the answers given after the first question, and the Step that the last of them
// must return.
TEST_F(PamService, RefusedChangesLeaveTheStoredPassword) {
    struct Case {
        const char* name;
        bool forced;
        std::vector<std::string> answers;  // after the first question
        // Aggregate order is ok, done, message, type, so each refusal below gives the message
        // before the type, the reverse of expectStep's argument order.
        Step refusal;                      // what the last answer gets
    };
    // Where done is false, the conversation is still open after the refusal; where it is true, it
    // ended on that answer.
    const std::vector<Case> cases = {
        {"wrong current password", false, {"nope"}, {false, true, "Change password failed!", "error"}},
        {"retyped differently", true, {"fresh-3", "fresh-4"}, {true, false, "Sorry, passwords do not match.", "error"}},
        {"forbidden character", true, {"bad#pw"}, {true, false, "Password contains invalid char!", "error"}},
        {"too long", true, {"much-too-long-1"}, {true, false, "Password is longer than max length set!", "error"}},
        {"empty new password", true, {"", ""}, {false, true, "Change password failed!", "error"}},
    };
    const std::string before = readBoardFile(SHADOW);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PamAAS service("alice", c.forced);
        Step step = changePassword(service, "");
        ASSERT_TRUE(step.ok);
        for (const std::string& answer : c.answers) step = changePassword(service, answer);
        expectStep(step, c.refusal.ok, c.refusal.done, c.refusal.type, c.refusal.message);
        // An open conversation ends in failure on the next answer.
        if (!step.done) expectStep(changePassword(service, "fresh-3"), false, true, "error", "Change password failed!");
        // Every later change on this service fails too.
        expectStep(changePassword(service, ""), false, true, "error", "Change password failed!");
        EXPECT_EQ(before, readBoardFile(SHADOW));
    }
}

TEST_F(PamService, PasswordRulesFromTheConfiguration) {
    PamAAS service("dave", false);
    EXPECT_TRUE(service.hasForbiddenCharacters("a#b"));
    EXPECT_FALSE(service.hasForbiddenCharacters("a-b"));
    EXPECT_TRUE(service.isPasswordTooLong("1234567890123"));
    EXPECT_FALSE(service.isPasswordTooLong("123456789012"));

    // Minimum age counts from the shadow entry's last change; root and
    // unknown users are never held back.
    writeConfiguration(R"({"minPasswordAge": 3})");
    // Days since the epoch, the unit of the shadow file's last-change field.
    const long today = static_cast<long>(time(nullptr) / 86400);
    // With a minimum age of 3 days, dave changed yesterday and is held back, while alice changed
    // exactly three days ago and is allowed.
    writeBoardFile(SHADOW, "dave:" + hashOf("dave-pw") + ":" + std::to_string(today - 1) + ":0:99999:7:::\n" +
                               "alice:" + hashOf("alice-pw") + ":" + std::to_string(today - 3) + ":0:99999:7:::\n",
                   0600);
    EXPECT_FALSE(service.isPasswordChangeAllowed("dave"));
    EXPECT_TRUE(service.isPasswordChangeAllowed("alice"));
    EXPECT_TRUE(service.isPasswordChangeAllowed("nobody"));

    PamAAS young("dave", true);
    changePassword(young, "");
    // The first answer is refused for age, but the conversation stays open; the second answer ends
    // it in failure.
    expectStep(changePassword(young, "fresh-5"), true, false, "error", "Password is too young to change!");
    expectStep(changePassword(young, "fresh-5"), false, true, "error", "Change password failed!");
}

TEST_F(PamService, TransactionsReadTheServiceOfTheRootTheyRunIn) {
    struct Case {
        const char* name;
        // The name of the service file each case installs, or an empty string meaning no service
        // file at all.
        const char* service;  // the root's "api" service; empty: none, the root's "other" applies
        const char* password;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"a service that lets everyone in", "auth required pam_permit.so\naccount required pam_permit.so\n", "wrong",
         true},
        {"no service of that name", "", "alice-pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the service file at the end of each iteration, whatever the case did to it.
        KeptService kept;
        // An empty service string means the file is removed, so the root's "other" service applies
        // and refuses the correct password.
        if (*c.service == '\0')
            NRV::Testing::removeBoardPath(KeptService::SERVICE);
        else
            writeBoardFile(KeptService::SERVICE, c.service);
        PamAAS service("alice", false);
        const Step step = logInAnswering(service, c.password);
        EXPECT_TRUE(step.done);
        EXPECT_EQ(c.ok, step.ok) << step.message;
    }
    // After the loop, the restored service again accepts alice's real password.
    PamAAS restored("alice", false);
    expectStep(logIn(restored, "alice-pw"), true, true, "info", "Authentication success!");
}

TEST_F(PamService, TwoRootsKeepTheirOwnPasswords) {
    const std::string first = NRV::Paths::root();
    // Inside the first root, so it goes when that root goes.
    const std::string second = first + "/srv/second-root";
    {
        // Only the layout and a shadow file with alice's second password are written in the second
        // root, and then the root is left again.
        InRoot inSecond(second);
        NRV::Testing::copyBoardLayout();
        writeBoardFile(SHADOW, "alice:" + hashOf("second-pw") + ":19000:0:99999:7:::\n", 0600);
    }
    struct Case {
        const std::string root;
        const char* password;
        bool ok;
    };
    const std::vector<Case> cases = {
        {second, "second-pw", true},
        {second, "alice-pw", false},
        {first, "alice-pw", true},
        {first, "second-pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " " + c.password);
        // Each case switches NRV_ROOT before the service starts its PAM transaction, and a
        // password must work only in the root whose shadow file holds it.
        InRoot inRoot(c.root);
        PamAAS service("alice", false);
        const Step step = logInAnswering(service, c.password);
        EXPECT_TRUE(step.done);
        EXPECT_EQ(c.ok, step.ok) << step.message;
    }
}

}  // namespace
