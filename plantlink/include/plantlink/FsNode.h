#pragma once
// One path of the file system: its kind, canonical form, directory listing,
// and the copy, create, clean and remove helpers of the definition storage.
// Paths are used as given (callers map board paths into the root first).
// The helpers run "cp", "mkdir" and "rm" and judge success only by what the
// file system shows afterwards.
#include <string>
#include <vector>

namespace NRV {
namespace SCADA {

class FsNode {
public:
    // Kind of a path; as a filter of list() the values are bits to combine.
    enum Mode { MODE_NONE = 0, MODE_DIR = 1, MODE_FILE = 2, MODE_OTHER = 4 };

    explicit FsNode(const std::string& path);

    // Kind of the path, following symbolic links; MODE_NONE when missing.
    Mode getMode() const;
    // False when the path has no canonical form; else true and the canonical
    // absolute path (links resolved) is stored when `canonical` is given.
    bool realPath(std::string* canonical) const;
    // Names (not paths) of the directory's entries that match the shell
    // wildcard `pattern` and whose own kind (links not followed) passes
    // `filter`, in the directory's order. Empty when it cannot be opened.
    void list(std::vector<std::string>* names, const std::string& pattern, int filter) const;

    // "cp -f": false unless `source` is a regular file; true when
    // `destination` is a regular file afterwards.
    static bool copyFile(const std::string& source, const std::string& destination);
    // "mkdir -p" unless it is a directory already; true when it is one after.
    static bool ensureDirExists(const std::string& path);
    // ensureDirExists, then removes everything inside the directory.
    static bool ensureCleanDir(const std::string& path);
    // True when the path is gone afterwards (or was never there); false for
    // anything but a regular file, which is left alone.
    static bool rmFile(const std::string& path);

private:
    std::string m_path;
};

}  // namespace SCADA
}  // namespace NRV
