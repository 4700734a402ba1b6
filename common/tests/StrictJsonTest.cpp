#include <gtest/gtest.h>

#include <string>

#include "nrv/StrictJson.h"

namespace {

TEST(StrictJson, TakesOneObjectOrArrayAndNothingElse) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {R"({"a": [1, "x\u0000y"]})", true},
        {" [1, 2]\n", true},
        {R"({"a": 1}x)", false},
        {R"({"a": 1} {"b": 2})", false},
        {R"({"a": 1,})", false},
        {R"([1, 2,])", false},
        {R"({"a": 1 /* note */})", false},
        {R"({"a": 1, "a": 2})", false},
        {R"({'a': 1})", false},
        {R"("text")", false},
        {"", false},
        {std::string("{\"a\": 1}\0{}", 11), false},
        {std::string("{\"a\": \"x\0y\"}", 12), false},
        {std::string(100000, '[') + std::string(100000, ']'), false},
    };
    for (const auto& c : cases) {
        Json::Value value;
        std::string errors;
        EXPECT_EQ(c.accepted, NRV::parseStrictJson(c.text, value, errors)) << c.text.substr(0, 40);
        EXPECT_EQ(c.accepted, errors.empty()) << c.text.substr(0, 40);
    }
}

}  // namespace
