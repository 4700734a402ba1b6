// Stand-in of the board's Bluetooth list library for a private root
// (NRV_ROOT). Every call appends its name to <root>/calls/btlist.log. The
// result of a call is the number in <root>/fixtures/btlist/<call>.result
// (0 when the file is missing); the list is the text of
// <root>/fixtures/btlist/list.json ("[]" when missing). Without a private
// root every call fails, so nothing reaches a real adapter.
#include "nrv/btlist/BtList.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "nrv/Paths.h"

namespace {

const int NO_ROOT = -1;

bool inPrivateRoot() { return !NRV::Paths::root().empty(); }

void record(const std::string& call) {
    const std::string folder = NRV::Paths::map("/calls");
    NRV::Paths::makeDirectories(folder);
    std::ofstream log(folder + "/btlist.log", std::ios::app);
    log << call << '\n';
}

bool readFixture(const std::string& name, std::string& content) {
    std::ifstream file(NRV::Paths::map("/fixtures/btlist/" + name));
    if (!file) return false;
    std::ostringstream text;
    text << file.rdbuf();
    content = text.str();
    return true;
}

int resultOf(const std::string& call) {
    std::string text;
    if (!readFixture(call + ".result", text)) return 0;
    return std::atoi(text.c_str());
}

int run(const std::string& call) {
    if (!inPrivateRoot()) return NO_ROOT;
    record(call);
    return resultOf(call);
}

}  // namespace

int bt_scan_on() { return run("bt_scan_on"); }

int bt_scan_off() { return run("bt_scan_off"); }

int bt_get_list_available(std::string& list) {
    const int result = run("bt_get_list_available");
    if (result != 0) return result;
    if (!readFixture("list.json", list)) list = "[]";
    return 0;
}
