// The branding: its checks, adding and removing phone numbers and links, and
// the migration that drops invalid links and an invalid website.
#include <gtest/gtest.h>

#include <string>

#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/system/Branding.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Brand;
using NRV::GWX::BrandController;
using NRV::GWX::Database;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// A stored brand that passes the checks, including an ftp link with a port. The migration cases
// reuse it as their destination.
const char* const STORED_BRAND = R"({
    "website": "https://www.example.com", "city": "Lyon", "fax": "", "companyName": "Example",
    "address1": "", "address2": "", "zipCode": "", "buttonColor": "", "buttonHighlightColor": "",
    "buttonFontColor": "", "buttonHighlightFontColor": "", "state": "", "country": "", "logo": "", "icon": "",
    "links": [{"url": "https://support.example.com", "label": "Support", "text": "Help"},
              {"url": "ftp://files.example.com:2121/pub", "label": "Files", "text": ""}],
    "phoneNumbers": [{"number": "+33 4 00 00 00 00", "label": "Office"}]})";

class Branding : public ::testing::Test {
protected:
    // Writes the database file with mode 0600 and reloads it, so every test starts from this
    // brand.
    void SetUp() override {
        writeBoardFile("/var/config/db.json", std::string(R"({"brand": )") + STORED_BRAND + "}", 0600);
        ASSERT_TRUE(Database::instance().reload());
    }

    // Applies the members of the changes over a default Brand. The result is "valid" or the
    // model's error text.
    static std::string refusal(const std::string& changes) {
        Brand model;
        const Json::Value overrides = parseJson(changes);
        for (const std::string& key : overrides.getMemberNames()) model[key] = overrides[key];
        return model.isValid() ? std::string("valid") : model.getError();
    }
    static const Json::Value& stored() { return Database::instance().getRoot()["brand"]; }

    BrandController controller;
    Json::Value request{Json::objectValue};
};

// Errors are appended rather than stopping at the first one: a numeric website yields both the
// type text and the URL text. An empty website passes, a website without a scheme fails, and a
// link to an IP address fails while an upper-case https link with a port passes.
TEST_F(Branding, ChecksTheWebsiteLinksAndPhoneNumbers) {
    const std::string long251(251, 'x');
    const struct {
        std::string changes;
        const char* expected;
    } cases[] = {
        {"{}", "valid"},
        {R"({"website": ""})", "valid"},
        {R"({"website": "www.example.com"})", "[website] is not a valid URL"},
        {R"({"website": 5})", "[website] must be a string[website] is not a valid URL"},
        {R"({"links": []})", "valid"},
        {R"({"links": [{"url": "https://ok.example.com", "label": "", "text": ""},
                       {"url": "http://192.168.1.1", "label": "", "text": ""}]})",
         "[links][1] bad [url] property"},
        {R"({"links": [{"url": "HTTPS://UPPER.EXAMPLE.COM:8443/x", "label": "", "text": ""}]})", "valid"},
        {R"({"links": [{"url": "", "label": "", "text": ""}]})", "[links][0] bad [url] property"},
        {R"({"links": [{"url": "http://ok.example.com", "text": ""}]})", "[links][0] bad [label] property"},
        {R"({"links": [{"url": "http://ok.example.com", "label": "", "text": ")" + long251 + R"("}]})",
         "[links][0] bad [text] property"},
        {R"({"links": {}})", "[links] must be an array"},
        {R"({"phoneNumbers": [{"number": "1"}]})", "[phoneNumbers][0] bad [label] property"},
        {R"({"phoneNumbers": [{"label": "x"}]})", "[phoneNumbers][0] bad [number] property"},
        {R"({"city": 1})", "[city] must be a string"},
        {R"({"icon": ")" + long251 + R"("})", "[icon] can be a maximum of 250 characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, refusal(c.changes)) << c.changes;
}

// The path names the list. A path naming both lists, "brand/links/phoneNumbers", appends to
// phoneNumbers, and a path naming neither is refused. Element errors come without an index prefix.
// After the three successes, the stored phone numbers run from the original through "Desk" to
// "Both words", and the stored links end with the new one.
TEST_F(Branding, PostAppendsOnePhoneNumberOrLink) {
    const struct {
        const char* path;
        const char* element;
        int code;
        const char* error;
    } cases[] = {
        {"brand/phoneNumbers", R"({"number": "555", "label": "Desk"})", 200, ""},
        {"brand/phoneNumbers", R"({"number": "555"})", 400, "bad [label] property"},
        {"brand/links", R"({"url": "https://docs.example.com/a", "label": "Docs", "text": "Read"})", 200, ""},
        {"brand/links", R"({"url": "docs.example.com", "label": "Docs", "text": "Read"})", 400,
         "bad [url] property"},
        {"brand/links/phoneNumbers", R"({"number": "777", "label": "Both words"})", 200, ""},
        {"brand", R"({"number": "555", "label": "Desk"})", 400, "missing /links or phoneNumbers in uri path"},
    };
    for (const auto& c : cases) {
        const Response& answer = controller.add(UserRole::admin(), c.path, parseJson(c.element), request);
        EXPECT_EQ(c.code, answer.getCode()) << c.path << " " << c.element;
        if (c.code != 200) {
            EXPECT_EQ(c.error, answer.getErrorText()) << c.path << " " << c.element;
        }
    }
    EXPECT_EQ(R"([{"label":"Office","number":"+33 4 00 00 00 00"},{"label":"Desk","number":"555"},)"
              R"({"label":"Both words","number":"777"}])",
              compactJson(stored()["phoneNumbers"]));
    ASSERT_EQ(3u, stored()["links"].size());
    EXPECT_EQ("https://docs.example.com/a", stored()["links"][2]["url"].asString());
}

// The cases run in order against one stored brand, so each count follows from the one before.
// Index 5 is out of range for two links, and "x" does not parse. "brand/links/0" leaves one link.
// A path naming both lists with an index removes a phone number. "brand/links" without an index
// removes every link.
TEST_F(Branding, DeleteRemovesOneOrAllElements) {
    const struct {
        const char* path;
        int code;
        const char* error;
        unsigned linksLeft;
        unsigned phoneNumbersLeft;
    } cases[] = {
        {"brand/links/5", 400, "index not valid", 2, 1},
        {"brand/links/x", 400, "unable to parse index", 2, 1},
        {"brand", 400,
         "missing [ARRAY]/# in uri path, where [ARRAY] is links or phoneNumbers and '#' is index in array", 2, 1},
        {"brand/links/0", 200, "", 1, 1},
        {"brand/links/phoneNumbers/0", 200, "", 1, 0},
        {"brand/links", 200, "", 0, 0},
    };
    for (const auto& c : cases) {
        const Response& answer = controller.remove(UserRole::admin(), c.path, request);
        EXPECT_EQ(c.code, answer.getCode()) << c.path;
        if (c.code != 200) {
            EXPECT_EQ(c.error, answer.getErrorText()) << c.path;
        }
        EXPECT_EQ(c.linksLeft, stored()["links"].size()) << c.path;
        EXPECT_EQ(c.phoneNumbersLeft, stored()["phoneNumbers"].size()) << c.path;
    }
}

// A delta with an invalid website leaves the destination's website in place while still applying
// its other members, such as "companyName". Invalid links in a delta are dropped and valid ones
// kept. A delta without links leaves the destination's links untouched. Every migrated brand ends
// with "__v" 2.
TEST_F(Branding, MigrationDropsInvalidLinksAndAnInvalidWebsite) {
    const Json::Value destination = parseJson(std::string(R"({"brand": )") + STORED_BRAND + "}");
    const struct {
        const char* delta;
        const char* website;
        const char* links;
    } cases[] = {
        {R"({"brand": {"website": "http://new.example.com",
                       "links": [{"url": "http://10.1.1.1", "label": "", "text": ""},
                                 {"url": "https://kept.example.com", "label": "Kept", "text": ""}]}})",
         "http://new.example.com", R"([{"label":"Kept","text":"","url":"https://kept.example.com"}])"},
        {R"({"brand": {"website": "new.example.com", "companyName": "Renamed"}})", "https://www.example.com",
         nullptr},
        {R"({"brand": {"links": []}})", "https://www.example.com", "[]"},
    };
    for (const auto& c : cases) {
        Json::Value migrated = destination;
        EXPECT_TRUE(controller.migrate(migrated, parseJson(c.delta)));
        EXPECT_EQ(c.website, migrated["brand"]["website"].asString()) << c.delta;
        EXPECT_EQ(c.links ? c.links : compactJson(destination["brand"]["links"]),
                  compactJson(migrated["brand"]["links"]))
            << c.delta;
        EXPECT_EQ(2u, migrated["brand"]["__v"].asUInt()) << c.delta;
    }
    Json::Value renamed = destination;
    controller.migrate(renamed, parseJson(cases[1].delta));
    EXPECT_EQ("Renamed", renamed["brand"]["companyName"].asString());

    // Data of a newer version is taken as it comes.
    Json::Value newer = destination;
    // With "__v" 3 the website is not checked, so a non-URL value is kept.
    controller.migrate(newer, parseJson(R"({"brand": {"__v": 3, "website": "not checked"}})"));
    EXPECT_EQ("not checked", newer["brand"]["website"].asString());
}

}  // namespace
