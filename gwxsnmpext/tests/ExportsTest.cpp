// The plug-in shows the agent only its entry, the IPsec table's plain names,
// the module registrations, the value getters and the parsers: the framework
// and the base library it carries stay inside.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nrv/System.h>

TEST(PluginExports, OnlyTheEntryThePlainTableNamesAndTheNamedInterface) {
    std::string listing;
    // Lists the plug-in's defined dynamic symbols with C++ names demangled; the command must exit
    // with status 0.
    ASSERT_EQ(0, NRV::System::execute("nm", {"-DC", "--defined-only", GWXSNMPEXT_PLUGIN}, listing));
    // Every line must be a text symbol in one of these groups; anything else, such as a framework
    // symbol, fails that line's expectation.
    const std::regex allowed(
        R"(^\S+ T (init_gwxsnmpext|register_nrvIpsecTunnelsTable|nrvIpsecTunnelsTable_\w+)$)"
        R"(|^\S+ T gwxsnmp::(InstantiateRouterMib|RegisterRouter\w+Mib)\(\)$)"
        R"(|^\S+ T gwxsnmp::(nrvCellularWakeUpOn\w+|nrvRemoteAccessIcmpLan|nrvWiFiApEnabled)\(long&\)$)"
        R"(|^\S+ T gwxsnmp::(nrvmib|nrvroutermib)::\w+\(.*\)$)");
    const std::set<std::string> plainNames = {
        "init_gwxsnmpext",
        "register_nrvIpsecTunnelsTable",
        "nrvIpsecTunnelsTable_handler",
        "nrvIpsecTunnelsTable_get_first_data_point",
        "nrvIpsecTunnelsTable_get_next_data_point",
        "nrvIpsecTunnelsTable_context_convert_function",
        "nrvIpsecTunnelsTable_data_free",
        "nrvIpsecTunnelsTable_loop_free",
    };
    std::set<std::string> found;
    unsigned registrations = 0;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, allowed)) << line;
        // The symbol name is the text after the last space.
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (plainNames.count(name)) found.insert(name);
        // Matched as a substring because these names carry a signature.
        if (line.find(" gwxsnmp::RegisterRouter") != std::string::npos) ++registrations;
    }
    EXPECT_EQ(plainNames, found) << listing;
    // Each of the 24 router modules exports one registration function.
    EXPECT_EQ(24u, registrations) << listing;
}
