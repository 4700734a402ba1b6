// When a Node-RED change is applied: only an "apply" text of exactly
// "later" defers it.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/apps/NodeRedController.h"

using NRV::GWX::NodeRedController;
using NRV::Testing::parseJson;

namespace {

// Only a string exactly equal to "later" defers the change: other text, upper case, a boolean, an
// array, a 251-character string, a missing key and a null request all apply it at once.
TEST(NodeRedApply, OnlyTheTextLaterDefers) {
    const struct {
        std::string request;
        bool later;
    } cases[] = {
        {R"({"apply": "later"})", true},
        {"{}", false},
        {R"({"apply": "now"})", false},
        {R"({"apply": "LATER"})", false},
        {R"({"apply": true})", false},
        {R"({"apply": ["later"]})", false},
        {R"({"apply": ")" + std::string(251, 'l') + R"("})", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.later, NodeRedController::isApplyLater(parseJson(c.request))) << c.request;
    }
}

}  // namespace
