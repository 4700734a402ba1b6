#pragma once
// The file a run sends: the working directory, "/" and the settings' file
// name. Only a file inside that directory is read or deleted, so a name
// like "../x" or a link out of the directory cannot reach other files.
#include <string>

namespace Skyfling {

// The (mapped) path to send; empty when it lies outside the (mapped)
// directory. A file that does not exist yet keeps its path: reading it
// fails later like any unreadable file. No directory means "/".
std::string fileToSend(const std::string& directory, const std::string& name);

}  // namespace Skyfling
