// The shared library's promises to the programs that load it: its soname,
// only the C and C++ run-time as needed libraries, and nothing exported but
// the NRV::SCADA interface.
#include <nrv/System.h>
#include <nrv/Text.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string run(const std::string& program, const std::vector<std::string>& arguments) {
    std::string output;
    EXPECT_EQ(0, NRV::System::execute(program, arguments, output)) << program;
    return output;
}

}  // namespace

TEST(LibraryExportsTest, SonameAndNeededLibraries) {
    const std::string dynamic = run("readelf", {"-d", PLANTLINK_LIBRARY_FILE});
    EXPECT_NE(std::string::npos, dynamic.find("Library soname: [libplantlink.so.1]")) << dynamic;
    std::size_t offset = 0;
    std::string line;
    int needed = 0;
    while (NRV::Text::getLine(dynamic, offset, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        ++needed;
        const std::size_t open = line.find('[');
        const std::string library = line.substr(open + 1, line.find(']') - open - 1);
        EXPECT_TRUE(library == "libstdc++.so.6" || library == "libgcc_s.so.1" || library == "libc.so.6" ||
                    library == "libm.so.6")
            << library;
    }
    EXPECT_GT(needed, 0);
}

TEST(LibraryExportsTest, ExportsOnlyTheScadaNamespace) {
    const std::string symbols = run("nm", {"-DC", "--defined-only", PLANTLINK_LIBRARY_FILE});
    std::size_t offset = 0;
    std::string line;
    int exported = 0;
    while (NRV::Text::getLine(symbols, offset, line)) {
        // "<address> <type> <name>"
        const std::string name = line.substr(line.find(' ', line.find(' ') + 1) + 1);
        const bool scada = NRV::Text::startsWith(name, "NRV::SCADA::") ||
                           NRV::Text::startsWith(name, "typeinfo for NRV::SCADA::") ||
                           NRV::Text::startsWith(name, "typeinfo name for NRV::SCADA::") ||
                           NRV::Text::startsWith(name, "vtable for NRV::SCADA::");
        EXPECT_TRUE(scada) << line;
        ++exported;
    }
    EXPECT_NE(std::string::npos, symbols.find("NRV::SCADA::SensorMap::Load()"));
    EXPECT_NE(std::string::npos, symbols.find("NRV::SCADA::Conf::DFN_DATABASE_NUMBER"));
    EXPECT_GT(exported, 0);
    // The base library, jsoncpp and hiredis are left to the program.
    const std::string undefined = run("nm", {"-DC", "--undefined-only", PLANTLINK_LIBRARY_FILE});
    EXPECT_NE(std::string::npos, undefined.find("NRV::System::execute")) << undefined;
}
