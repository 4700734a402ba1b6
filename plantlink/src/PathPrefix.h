#pragma once
#include <string>

namespace NRV {
namespace PlantLink {

// True when the canonical `path` lies inside the canonical `directory`
// (a sibling that merely shares the prefix, "/a/bc" for "/a/b", does not).
inline bool isInside(const std::string& path, const std::string& directory) {
    if (directory == "/") return true;
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

}  // namespace PlantLink
}  // namespace NRV
