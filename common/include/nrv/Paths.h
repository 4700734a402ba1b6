#pragma once
// Board paths and the private root.
//
// Code names the board's absolute paths ("/etc/api/manifest.json",
// "/var/run/lora/...") and opens them through NRV::Paths::map, which puts the
// directory named by the environment variable NRV_ROOT in front. On the board
// NRV_ROOT is unset and paths are used as they stand; tests and scripts/run
// always set it to a private folder.
#include <string>
#include <vector>

namespace NRV {
namespace Paths {

// The root directory from NRV_ROOT, without a trailing "/"; empty when unset.
std::string root();

// Maps an absolute board path into the root; relative paths are unchanged.
// A path that already lies inside the root is not mapped twice.
std::string map(const std::string& boardPath);

// The root's program folders, in search order ($ROOT/usr/bin, $ROOT/usr/sbin,
// $ROOT/bin, $ROOT/sbin); empty when there is no root.
std::vector<std::string> binDirectories();

// Creates a directory and its parents (mode 0755); true when it exists after.
// The path is used as given: map it first when it is a board path.
bool makeDirectories(const std::string& path);

}  // namespace Paths
}  // namespace NRV
