// The rule for the source, manufacturer and sensor type of an imported sensor
// definition: they become directory names of the import, so nothing beyond
// letters, digits, "-" and "_" may pass.
#include <gtest/gtest.h>

#include <string>

#include "controllers/lora/ScadaDefinitionImport.h"

namespace {

TEST(ScadaNameRule, LettersDigitsHyphenUnderscoreUpTo32) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"a", true},
        {"Acme_TH-200", true},
        {"z" + std::string(31, '9'), true},
        {"z" + std::string(32, '9'), false},
        {"", false},
        {"9abc", false},
        {"-abc", false},
        {"_abc", false},
        {"a/b", false},
        {"a.b", false},
        {"..", false},
        {"a b", false},
        {"a\nb", false},
        {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, NRV::GWX::isValidSensorName(c.name)) << "[" << c.name << "]";
}

}  // namespace
