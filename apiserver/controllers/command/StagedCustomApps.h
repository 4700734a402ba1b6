#pragma once
// Custom app packages between their upload and their install. The install
// names the package by the file name it was uploaded under, so the packages
// of one run lie together, each under that name, in one folder that this
// process made for them in the upload folder: anyone may write the upload
// folder itself, and a package that the install hands to the application
// manager must be the uploaded one, never a file or a link someone else put
// at a name made up of the file name. The application manager consumes the
// package; the folder goes with the next run.
#include <mutex>
#include <string>

#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

class StagedCustomApps {
public:
    static StagedCustomApps& instance();

    // Moves the upload at the board path `uploadPath` (no copy) to the
    // package name `fileName`, in place of a package staged under that
    // name before: the board path of the staged package, empty when it
    // could not be staged (the upload then stays where it was).
    std::string stage(const std::string& uploadPath, const std::string& fileName);
    // The board path of the package staged under `fileName`, whether or not
    // one was; empty when no folder for packages could be made.
    std::string pathOf(const std::string& fileName);
    // Removes the packages that an earlier run of the program left.
    void removeLeftovers();

private:
    StagedCustomApps();

    std::mutex m_mutex;
    API::RunFolder m_folder;
};

}  // namespace GWX
}  // namespace NRV
