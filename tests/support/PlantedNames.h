#pragma once
// Names that another local account can make first. On the board the upload
// folder /var/tmp is writable by every account, so before a handler uses a
// name there, someone else may have put a link to a folder elsewhere, or a
// folder of their own open to all, at that name. A file the gateway keeps
// there must go into a folder that it made itself, and leave what others
// planted as it was.
#include <gtest/gtest.h>

#include <string>

namespace NRV {
namespace Testing {

class PlantedName {
public:
    enum Kind { LINK_TO_FOLDER, FOREIGN_FOLDER };

    // Plants `kind` at the board path `boardPath` (whatever was there goes):
    // a link to an empty folder outside the upload folder, or a folder of
    // mode 0777 holding one file.
    PlantedName(const std::string& boardPath, Kind kind);
    // Removes the planted name and the link's folder.
    ~PlantedName();
    PlantedName(const PlantedName&) = delete;
    PlantedName& operator=(const PlantedName&) = delete;

    static const char* describe(Kind kind);
    // Whether the planted name is still what was planted and nothing was
    // added where it leads: the link leads to the same folder, still empty;
    // the folder holds its one file as it was, nothing else.
    ::testing::AssertionResult isUntouched() const;

private:
    const std::string m_boardPath;
    const Kind m_kind;
};

// Whether `path` (a path in the root) names the file `fileName` in a folder
// that the gateway made for it: a folder (no link) directly inside the board
// folder `folder`, of mode 0700.
::testing::AssertionResult isInFolderOfItsOwn(const std::string& path, const std::string& fileName,
                                              const std::string& folder);

}  // namespace Testing
}  // namespace NRV
