// The plug-in shows the agent only its entry, the IPsec table's plain names
// and its own namespace: the base library it carries stays inside.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include <nrv/System.h>

TEST(PluginExports, OnlyTheEntryThePlainTableNamesAndGwxsnmp) {
    std::string listing;
    ASSERT_EQ(0, NRV::System::execute("nm", {"-DC", "--defined-only", GWXSNMPEXT_PLUGIN}, listing));
    const std::regex allowed(
        R"(^\S+ \S (init_gwxsnmpext|register_nrvIpsecTunnelsTable|nrvIpsecTunnelsTable_\w+|gwxsnmp::.*)$)");
    std::istringstream lines(listing);
    std::string line;
    bool entry = false;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, allowed)) << line;
        if (line.find(" T init_gwxsnmpext") != std::string::npos) entry = true;
    }
    EXPECT_TRUE(entry) << listing;
}
