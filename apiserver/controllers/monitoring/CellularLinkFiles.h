#pragma once
// Readers of the status files that the board's PPP link scripts and the WAN
// resolver leave behind. Each takes the file's text, so callers decide where
// it comes from and the parsing stays free of the file system.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {
namespace CellularLinkFiles {

// The text put in an address that the link scripts have not reported.
inline const char* const NOT_ACQUIRED = "Not Acquired";

// The servers of the "nameserver <address>" lines of a resolver file, in
// file order. Fields are separated by runs of blanks or tabs, so a doubled
// blank never yields an empty server; other lines are skipped.
std::vector<std::string> readNameservers(const std::string& text);

// Sets "localIp", "remoteIp", "localIp6" and "remoteIp6" of `answer` from the
// "local-ip=", "remote-ip=", "local-6ip=" and "remote-6ip=" lines of the PPP
// address file; a later line wins. A marked line without "=" changes nothing.
void applyAddressLines(const std::string& text, Json::Value& answer);

// Seconds the link has been up: the system uptime less the uptime at which
// the link came up. 0 when the link is down, the link-up mark is not
// positive, or the mark lies after the system uptime (a mark left from
// before a reboot).
uint64_t linkUptime(bool linkUp, int64_t upSince, uint64_t systemUptime);

// Whole seconds since boot from the text of /proc/uptime; false when the
// first field is no number.
bool parseSystemUptime(const std::string& text, uint64_t& seconds);

}  // namespace CellularLinkFiles
}  // namespace GWX
}  // namespace NRV
