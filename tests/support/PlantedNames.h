#pragma once
// Names that another local account can make first. On the board the upload
// folder /var/tmp is writable by every account, so before a handler uses a
// name there, someone else may have put a link to a folder or a file
// elsewhere, or a folder or a file of their own open to all, at that name. A file the gateway keeps
// there must go into a folder that it made itself, and leave what others
// planted as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NRV {
namespace Testing {

class PlantedName {
public:
    enum Kind { LINK_TO_FOLDER, FOREIGN_FOLDER, LINK_TO_FILE, FOREIGN_FILE };

    // Plants `kind` at the board path `boardPath` (whatever was there goes):
    // a link to an empty folder or to a file outside the upload folder, a
    // folder of mode 0777 holding one file, or a file of mode 0666. Each
    // planted file holds `content`, or a text of its own when none is given.
    PlantedName(const std::string& boardPath, Kind kind, const std::string& content = std::string());
    // Removes the planted name and what its link leads to.
    ~PlantedName();
    PlantedName(const PlantedName&) = delete;
    PlantedName& operator=(const PlantedName&) = delete;

    static const char* describe(Kind kind);
    // Every kind, for a test that runs once with each (ValuesIn).
    static const std::vector<Kind>& everyKind();
    // The name of such a test's run with a kind ("LinkToFolder").
    static std::string testNameOf(const ::testing::TestParamInfo<Kind>& info);
    // Whether the planted name is still what was planted and nothing was
    // changed where it leads: the link leads to the same folder, still
    // empty, or to the same file, as it was; the folder holds its one file
    // as it was, nothing else; the file is as it was.
    ::testing::AssertionResult isUntouched() const;
    // Whether no name was made, moved in or out, or removed inside the
    // planted folder (through the link, too) since it was planted: a file
    // that passed through and left again is no longer there to be seen.
    ::testing::AssertionResult sawNothingInside() const;

private:
    const std::string m_boardPath;
    const Kind m_kind;
    const std::string m_content;
    int m_watch = -1;  // inotify on a planted folder or where a link leads
};

// Whether `path` (a path in the root) names the file `fileName` in a folder
// that the gateway made for it: a folder (no link) directly inside the board
// folder `folder`, of mode 0700.
::testing::AssertionResult isInFolderOfItsOwn(const std::string& path, const std::string& fileName,
                                              const std::string& folder);

}  // namespace Testing
}  // namespace NRV
