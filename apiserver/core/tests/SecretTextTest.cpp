/*
 * Tests SecretText::leaveOut, which removes secrets straight from an answer whose result is kept
 * as formatted text. The reference is the value path: parse the text, apply
 * SecretMembers::leaveOut, format it anew. answerKeptAsText builds a text answer in the layout
 * styledJson gives, cleanedAsValue produces the value path's output, and a table of layouts,
 * escapes, numbers and nesting requires both to agree byte for byte. Further tests show when
 * leaveOut returns false and leaves the answer as it was. A fixture registers a guest role so that
 * a controller GET runs the text path end to end.
 */
#include "core/SecretText.h"

#include <gtest/gtest.h>

#include <string>

#include "JsonFixture.h"
#include "core/Controller.h"
#include "core/JsonDatabase.h"
#include "core/ModelFactory.h"
#include "core/SecretMembers.h"
#include "session/PermissionManager.h"
#include "session/RoleDescriptor.h"
#include "session/StyledJson.h"

namespace {
namespace SecretTextCases {

using NRV::API::Controller;
using NRV::API::Database;
using NRV::API::JsonDatabase;
using NRV::API::Model;
using NRV::API::ModelFactory;
using NRV::API::PermissionManager;
using NRV::API::Response;
using NRV::API::RoleDescriptor;
using NRV::API::styledJson;
using NRV::API::UserRole;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
namespace SecretMembers = NRV::API::SecretMembers;
namespace SecretText = NRV::API::SecretText;

// The envelope prints result before status, so the result's text is what lies between these two
// markers; both rely on the tab indentation and line feeds of styledJson's layout.
const char* const RESULT_BEFORE = "\t\"result\" : ";
const char* const RESULT_AFTER = ",\n\t\"status\" : \"success\"\n}\n";

// A successful answer whose result is kept as the text of `value`, in the
// layout a list that a program wrote gets: the value's text as the
// envelope's member, cut out of the envelope's text.
Response answerKeptAsText(const Json::Value& value) {
    Response answer;
    answer.setSuccess();
    answer.setResult(value);
    const std::string envelope = styledJson(answer);
    // find gives where the marker starts; adding its length moves to the first character of the
    // result's own text.
    const std::size_t start = envelope.find(RESULT_BEFORE) + std::string(RESULT_BEFORE).size();
    // The end is counted from the back, because the result text itself may contain anything that
    // looks like the closing marker.
    const std::size_t end = envelope.size() - std::string(RESULT_AFTER).size();
    // Both checks guard the cut: if the envelope did not end with RESULT_AFTER, or the kept answer
    // printed a different envelope, the later comparisons would test another layout.
    EXPECT_EQ(RESULT_AFTER, envelope.substr(end));
    Response kept;
    kept.setSuccess();
    kept.setStyledResult(envelope.substr(start, end - start));
    EXPECT_EQ(envelope, styledJson(kept));
    return kept;
}

// The answer as the value path leaves it: the text read, cleaned, set back.
std::string cleanedAsValue(const std::string& path, Response answer) {
    // Reading the result parses the kept text; setting the cleaned value replaces that text, so
    // styledJson formats the value anew.
    Json::Value result = answer.getResult();
    SecretMembers::leaveOut(path, result);
    answer.setResult(std::move(result));
    return styledJson(answer);
}

// Objects `levels` deep, each holding a session key and the next one.
std::string nestedSessions(unsigned levels) {
    // For levels = 2 the text is {"app_senc_key": "k", "next": {"app_senc_key": "k", "next": []}}:
    // every opening first, then [] and one closing brace per level.
    std::string text;
    for (unsigned level = 0; level < levels; ++level) text += R"({"app_senc_key": "k", "next": )";
    text += "[]";
    text.append(levels, '}');
    return text;
}

TEST(SecretText, LeavesOutWhatTheValuePathLeavesOutInTheSameLayout) {
    const struct {
        const char* what;
        const char* path;
        std::string value;
        // Whether the value path changes the answer at all; false rows require the text path to
        // print the untouched envelope.
        bool losesSome;
    } cases[] = {
        {"keys first, in the middle and last", "lora/sessions",
         R"([{"app_senc_key": "a", "deveui": "d", "fnwk_sint_key": "f", "up_counter": 7, "zz_key": "z"},
             {"deveui": "e", "js_int_key": "j"}])",
         true},
        {"rows that lose every member, and the answer's own object", "lora/sessions",
         R"([{"nwk_senc_key": "n"}, {"a_key": [1, {"b": 2}], "c": {}}, {"js_enc_key": "j"}])", true},
        {"an emptied root object", "smtp", R"({"password": "p"})", true},
        {"nested places, and objects left empty as members", "sms",
         R"({"smsCommands": {"enabled": true, "password": {"customText": "c", "defaultText": "d", "text": "t"},
             "spare": {"password": {"customText": "x", "useCustomPassword": false}}}})",
         true},
        {"indices skipped in the request path", "snmp/traps/receivers/1",
         R"({"authPass": "x", "label": "v3", "privPass": "y"})", true},
        {"the request path's places below the entry point", "sms/smsCommands/password",
         R"({"customText": "c", "useCustomPassword": true})", true},
        {"escaped quotes, brackets and braces in strings", "smtp",
         R"({"note": "a\"}{,[]\\\"", "password": "p\"}]{[,:", "server": {"list": ["]\"[", "{\"password\": 1}"]}})",
         true},
        {"secrets holding containers with tricky strings", "wifi",
         R"({"ap": {"security": {"keys": ["k1", {"x": "]}\"", "y": [[], {}]}], "mode": "WPA2", "psk": {}}}})", true},
        {"escaped and non-ASCII names and values", "lora/sessions",
         "[{\"caf\\u00e9_key\": \"x\", \"na\\\"me\": \"\\u00fc\\n\\u0001\", \"\\u00e9\": {\"\\t_key\": 1}}]", true},
        {"numbers as the reader reads them", "lora/sessions",
         R"([{"a": -1, "b": 1.5e300, "c": 18446744073709551615, "d": -9223372036854775808, "e": 0.1,
              "f": -0, "nwk_senc_key": "k"}])",
         true},
        {"empty objects and arrays without secrets", "smtp", R"({"a": {}, "b": [], "c": [[], [{}]]})", false},
        {"scalars only", "lora/sessions", R"([1, "a_key", null, true, 2.5, ""])", false},
        {"a text root", "smtp/server", R"("mx")", false},
        {"an empty list", "lora/sessions", "[]", false},
        {"an entry point without secrets", "status", R"({"password": "p", "x_key": "k"})", false},
        {"names that only look alike", "smtp", R"({"password_": 1, "passwords": 2, "xpassword": 3})", false},
        {"deep nesting", "lora/sessions", nestedSessions(60), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is parsed once and printed in the kept layout, so both paths start from the
        // same text.
        const Response original = answerKeptAsText(parseJson(c.value));
        const std::string expected = cleanedAsValue(c.path, original);
        // Confirms each row tests what it claims: the rows marked false really hold nothing to
        // strip for their path.
        EXPECT_EQ(c.losesSome, expected != styledJson(original));
        Response answer = original;
        // The text path must accept every row, keep the result as text and then print exactly what
        // the value path printed.
        ASSERT_TRUE(SecretText::leaveOut(c.path, answer));
        ASSERT_NE(nullptr, answer.styledResult());
        EXPECT_EQ(expected, styledJson(answer));
    }
}

// Three cases are left to the value path with false and an unchanged answer: a result held as a
// value, an entry point whose secrets sit inside strings, and a text that breaks off.
TEST(SecretText, LeavesToTheValuePathWhatIsNoTextOrNotOnlyMembers) {
    Response value;
    value.setSuccess();
    value.setResult(parseJson(R"({"password": "p"})"));
    EXPECT_FALSE(SecretText::leaveOut("smtp", value));
    EXPECT_EQ(R"({"code":200,"result":{"password":"p"},"status":"success"})", compactJson(value));

    // A tunnel's configuration text loses its key blocks, not a member.
    Response tunnels = answerKeptAsText(parseJson(R"([{"config": "client\n<key>\nK\n</key>\n"}])"));
    const std::string before = styledJson(tunnels);
    // Returning false must leave the text alone: the envelope prints the same before and after.
    EXPECT_FALSE(SecretText::leaveOut("ovpnTunnels", tunnels));
    EXPECT_EQ(before, styledJson(tunnels));

    Response broken;
    broken.setSuccess();
    // The text stops after a member name, so it is not complete JSON and cannot be cleaned member
    // by member.
    broken.setStyledResult("\n\t{\n\t\t\"a_key\" : \"x\",\n\t\t\"b\" : ");
    EXPECT_FALSE(SecretText::leaveOut("lora/sessions", broken));
}

class NoModels : public ModelFactory {
public:
    // No name yields a model; the controller answers GETs from its list only.
    Model* create(const std::string&) override { return nullptr; }
};

// Answers every GET with `list`, kept as text as the network server's long
// lists are.
class ListController : public Controller {
public:
    // The controller is named lora, the permission key that the fixture grants to guests.
    explicit ListController(const std::string& list)
        : Controller("lora", "", false), m_list(list), m_database("/var/config/secret-text-test.json") {}

protected:
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    ModelFactory& getModelFactory() override { return m_models; }
    // The list goes into the response as text, not as a parsed value, so filtering on the way out
    // must work on the text; setResultText's answer becomes the GET's.
    bool doGet(const std::string&, const Json::Value&) override {
        response.setSuccess();
        return response.setResultText(m_list);
    }
    // Edits, additions and removals all fail, as only reading is under test.
    bool doEdit(const std::string&, const Json::Value&, const Json::Value&) override { return false; }
    bool doAdd(const std::string&, const Json::Value&, const Json::Value&) override { return false; }
    bool doRemove(const std::string&, const Json::Value&) override { return false; }

private:
    const std::string m_list;
    JsonDatabase m_database;
    NoModels m_models;
};

class SecretTextController : public ::testing::Test {
protected:
    // Guests may read the network server's lists.
    void SetUp() override {
        RoleDescriptor guest;
        std::string error;
        ASSERT_TRUE(guest.fromJson(
            parseJson(R"({"name": "guest", "description": "", "permissions": {"lora": [true, false, false, false, false]}})"),
            error))
            << error;
        // The role lives in the shared PermissionManager, so TearDown must remove it again for
        // other tests.
        ASSERT_TRUE(PermissionManager::instance().addRole(guest, true, error)) << error;
    }
    void TearDown() override { PermissionManager::instance().removeRole("guest"); }
};

// A guest's GET on lora/sessions passes the permission check and the secret filter, and the answer
// must still be text, yet without app_senc_key.
TEST_F(SecretTextController, AListKeptAsTextStaysTextWithoutItsSecrets) {
    ListController controller(R"([{"app_senc_key":"2b7e1516","deveui":"00-80-00-00-00-00-00-01","up_counter":3}])");
    // The controller checks roles against the same shared manager the fixture filled.
    controller.setPermissionManager(&PermissionManager::instance());
    const Json::Value request(Json::objectValue);

    const Response& guest = controller.get(UserRole("guest"), "lora/sessions", request);
    ASSERT_EQ(200, guest.getCode()) << guest.getErrorText();
    // A non-null styledResult shows the filter kept the answer as text rather than turning it into
    // a value.
    ASSERT_NE(nullptr, guest.styledResult());
    EXPECT_EQ(R"([{"deveui":"00-80-00-00-00-00-00-01","up_counter":3}])", compactJson(guest.getResult()));
}

}  // namespace SecretTextCases
}  // namespace
