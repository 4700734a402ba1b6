#pragma once
// Temporary files of the API server: removal of what uploads and downloads
// leave behind, and folders of its own for files it keeps past a request.
// The upload folder is writable by every local account on the board, so a
// kept file never goes to a name there that someone else could make first:
// it is renamed into a folder that this process made itself.
#include <string>
#include <vector>

namespace NRV {
namespace API {

// Removes the file or folder at `path` (a board path), recursively and
// without following links, but only when it lies inside the board folder
// `folder`. False, with nothing removed, for a path outside it, the folder
// itself, or a removal that fails.
bool removeInsideFolder(const std::string& path, const std::string& folder);

// Makes a folder of this process's own inside the board folder `folder`: a
// fresh name, `prefix` followed by six random letters, made by mkdtemp (mode
// 0700). Its board path; empty when none could be made.
std::string makeOwnFolder(const std::string& folder, const std::string& prefix);

// Whether the board path `path` is still a folder of this process's own as
// makeOwnFolder made it: a folder, no link, of this process's user, mode
// 0700. A folder kept for the whole run can be removed by a cleaner, and
// its name, which anyone may read in the upload folder, taken by another.
bool isOwnFolder(const std::string& path);

// Keeps the file at `path` past its request: renames it (rename(2), no copy)
// to `name` in a folder of its own that makeOwnFolder makes in `folder`. The
// board path of the kept file; empty, with the file where it was and no
// folder left, when that fails (a file on another file system, too).
std::string keepInOwnFolder(const std::string& path, const std::string& folder, const std::string& prefix,
                            const std::string& name);

// Removes the folder of its own that holds the kept file `keptPath`, with
// everything in it; false as removeInsideFolder.
bool removeKeptFile(const std::string& keptPath, const std::string& folder);

// Removes the folders named `prefix` and six letters inside `folder` that an
// earlier run left behind (a link of such a name is not followed). The board
// paths of those removed.
std::vector<std::string> removeOwnFolderLeftovers(const std::string& folder, const std::string& prefix);

// A folder of this process's own for files kept across requests for the
// whole run, made on first need inside `parent` (as makeOwnFolder), and made
// anew, inside the parent as it stands, when its name no longer holds it: a
// cleaner may remove it, and its name, which anyone may read in a shared
// folder, may then be taken by another. Callers keep to one thread at a time.
class RunFolder {
public:
    RunFolder(const std::string& parent, const std::string& prefix);

    // The folder's board path; empty when none could be made.
    std::string path();
    // The board path of the folder of this run when it is in place; empty
    // otherwise (none is made).
    std::string existingPath() const;
    // Removes the folders of this kind that an earlier run left (see
    // removeOwnFolderLeftovers); the board paths of those removed.
    std::vector<std::string> removeLeftovers() const;

private:
    const std::string m_parent;
    const std::string m_prefix;
    std::string m_path;
};

}  // namespace API
}  // namespace NRV
