/*
 * Plants names at board paths so tests can check that a handler leaves what others planted alone,
 * and checks where the gateway put its own files. The constructor clears the board path and plants
 * one of four kinds there. A link leads to a folder or file under LINK_TARGET plus the same path.
 * A folder of mode 0777 holds one file, and a lone file has mode 0666. The two folder kinds also
 * get an inotify watch. isUntouched compares the present state with what was planted,
 * sawNothingInside reads the watch for any queued event, and the destructor removes the name and
 * any link target. isInFolderOfItsOwn checks a separate rule: that a path's file sits in a 0700
 * folder directly inside a given board folder.
 */
#include "PlantedNames.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <nrv/Paths.h>

#include "TestRoot.h"

namespace NRV {
namespace Testing {

namespace {

// Where a planted link leads: outside the upload folder.
const char* const LINK_TARGET = "/home/intruder/target";
// The one file inside a FOREIGN_FOLDER; isUntouched requires it to stay that folder's only entry.
const char* const PLANTED_FILE = "theirs";
// Used whenever the constructor gets empty content, so an empty planted file can't be asked for.
const char* const PLANTED_CONTENT = "a file of another account";

// Appends the board path to LINK_TARGET, so every planted name has a target of its own:
// "/var/tmp/x" leads to LINK_TARGET followed by "/var/tmp/x".
std::string linkTargetOf(const std::string& boardPath) { return LINK_TARGET + boardPath; }

}  // namespace

PlantedName::PlantedName(const std::string& boardPath, Kind kind, const std::string& content)
    : m_boardPath(boardPath), m_kind(kind), m_content(content.empty() ? PLANTED_CONTENT : content) {
    // Whatever an earlier test left at the name goes first, since symlink and the mode checks
    // below expect a fresh name.
    removeBoardPath(boardPath);
    const std::string planted = mapIntoRoot(boardPath);
    // Only the parent folders are made here; the name itself is made by the kind's case below.
    Paths::makeDirectories(planted.substr(0, planted.rfind('/')));
    switch (kind) {
        case LINK_TO_FOLDER:
        case LINK_TO_FILE: {
            // The link stores this mapped path, and isUntouched later compares readlink's text
            // with it byte for byte.
            const std::string target = mapIntoRoot(linkTargetOf(boardPath));
            // The target is cleared too, so a link-to-folder target starts empty and a file target
            // holds just m_content.
            removeBoardPath(linkTargetOf(boardPath));
            if (kind == LINK_TO_FOLDER) {
                Paths::makeDirectories(target);
            } else {
                writeBoardFile(linkTargetOf(boardPath), m_content);
            }
            // EXPECT records a failure and lets construction finish, so the destructor still
            // removes whatever was made.
            EXPECT_EQ(0, ::symlink(target.c_str(), planted.c_str())) << planted;
            break;
        }
        case FOREIGN_FOLDER:
            Paths::makeDirectories(planted);
            writeBoardFile(boardPath + "/" + PLANTED_FILE, m_content);
            // An explicit chmod sets the exact mode that isUntouched checks, whatever the umask
            // left after creation.
            EXPECT_EQ(0, ::chmod(planted.c_str(), 0777)) << planted;
            break;
        case FOREIGN_FILE:
            writeBoardFile(boardPath, m_content);
            EXPECT_EQ(0, ::chmod(planted.c_str(), 0666)) << planted;
            break;
    }
    if (kind == LINK_TO_FOLDER || kind == FOREIGN_FOLDER) {
        // Only the folder kinds get a watch. inotify_add_watch follows a link, so for
        // LINK_TO_FOLDER it watches the target folder. IN_NONBLOCK lets sawNothingInside return at
        // once when no event is queued.
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // New, moved and removed names are watched, not writes to existing files; isUntouched
        // covers those by comparing contents.
        EXPECT_LE(0, ::inotify_add_watch(m_watch, planted.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE))
            << planted;
    }
}

PlantedName::~PlantedName() {
    // m_watch stays -1 for the file kinds, which never open one.
    if (m_watch >= 0) ::close(m_watch);
    removeBoardPath(m_boardPath);
    // A link's target lies outside the planted path, so removing the link alone would leave it
    // behind.
    if (m_kind == LINK_TO_FOLDER || m_kind == LINK_TO_FILE) removeBoardPath(linkTargetOf(m_boardPath));
}

const char* PlantedName::describe(Kind kind) {
    switch (kind) {
        case LINK_TO_FOLDER: return "a link to a folder elsewhere";
        case FOREIGN_FOLDER: return "a foreign folder open to all";
        case LINK_TO_FILE: return "a link to a file elsewhere";
        case FOREIGN_FILE: return "a foreign file open to all";
    }
    // Reached only for a value outside the enum.
    return "";
}

const std::vector<PlantedName::Kind>& PlantedName::everyKind() {
    // This order, not the enum's, sets the order of the parameterised runs.
    static const std::vector<Kind> kinds = {LINK_TO_FOLDER, LINK_TO_FILE, FOREIGN_FOLDER, FOREIGN_FILE};
    return kinds;
}

std::string PlantedName::testNameOf(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
        case LINK_TO_FOLDER: return "LinkToFolder";
        case LINK_TO_FILE: return "LinkToFile";
        case FOREIGN_FOLDER: return "ForeignFolder";
        case FOREIGN_FILE: return "ForeignFile";
    }
    return std::string();
}

::testing::AssertionResult PlantedName::isUntouched() const {
    const std::string planted = mapIntoRoot(m_boardPath);
    struct stat info;
    // lstat looks at a link itself rather than where it leads; a missing name fails at once.
    if (::lstat(planted.c_str(), &info) != 0) return ::testing::AssertionFailure() << planted << " is gone";
    switch (m_kind) {
        case LINK_TO_FOLDER:
        case LINK_TO_FILE: {
            const std::string target = mapIntoRoot(linkTargetOf(m_boardPath));
            // Two bytes more than the expected text: a longer link text fills more than
            // target.size(), so its length differs and the check fails instead of matching a
            // cut-off prefix.
            std::vector<char> read(target.size() + 2);
            const ssize_t length = ::readlink(planted.c_str(), read.data(), read.size());
            // A failed readlink, as on a name that is no longer a link, gives "", which never
            // equals the non-empty target.
            const std::string leadsTo = length < 0 ? "" : std::string(read.data(), static_cast<std::size_t>(length));
            if (!S_ISLNK(info.st_mode) || leadsTo != target)
                return ::testing::AssertionFailure() << planted << " no longer leads to " << target;
            if (m_kind == LINK_TO_FILE) {
                // lstat on the target, so a target swapped for a link or folder fails even if
                // reading through it gave the same text.
                if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                    readBoardFile(linkTargetOf(m_boardPath)) != m_content)
                    return ::testing::AssertionFailure() << target << " changed";
                return ::testing::AssertionSuccess();
            }
            // A link-to-folder target was planted empty, so any entry at all is a change; the
            // message names the first one.
            const std::vector<std::string> entries = folderEntries(target);
            if (!entries.empty())
                return ::testing::AssertionFailure() << target << " gained " << entries.size() << " entries, first "
                                                     << entries.front();
            return ::testing::AssertionSuccess();
        }
        case FOREIGN_FILE:
            // All of 07777 is compared, so an added setuid, setgid or sticky bit counts as a
            // change, as does any narrowed permission.
            if (!S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0666 ||
                readBoardFile(m_boardPath) != m_content)
                return ::testing::AssertionFailure() << planted << " is no longer the file open to all as it was";
            return ::testing::AssertionSuccess();
        // The folder checks follow the switch.
        case FOREIGN_FOLDER: break;
    }
    if (!S_ISDIR(info.st_mode) || (info.st_mode & 07777) != 0777)
        return ::testing::AssertionFailure() << planted << " is no longer the folder open to all";
    const std::vector<std::string> entries = folderEntries(planted);
    // The entry list must be exactly the one planted file: an added, renamed or removed name fails
    // here.
    if (entries != std::vector<std::string>{PLANTED_FILE})
        return ::testing::AssertionFailure() << planted << " holds " << entries.size() << " entries";
    if (readBoardFile(m_boardPath + "/" + PLANTED_FILE) != m_content)
        return ::testing::AssertionFailure() << planted << "/" << PLANTED_FILE << " changed";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PlantedName::sawNothingInside() const {
    // The file kinds have no watch, so there is nothing to have seen.
    if (m_watch < 0) return ::testing::AssertionSuccess();
    // The kernel queues each event with the change itself: what happened
    // before this call is there to read.
    alignas(inotify_event) char buffer[4096];
    // The descriptor is nonblocking, so with no event queued read fails at once (EAGAIN), and the
    // next line treats that as nothing seen.
    const ssize_t length = ::read(m_watch, buffer, sizeof buffer);
    if (length <= 0) return ::testing::AssertionSuccess();
    // Only the first event is reported. An event with len 0 concerns the watched folder itself and
    // carries no name.
    const inotify_event* first = reinterpret_cast<const inotify_event*>(buffer);
    return ::testing::AssertionFailure() << mapIntoRoot(m_boardPath) << " saw a change inside, first of "
                                         << (first->len > 0 ? first->name : "(no name)");
}

::testing::AssertionResult isInFolderOfItsOwn(const std::string& path, const std::string& fileName,
                                              const std::string& folder) {
    // With root R, path R+"/var/tmp/abc/report", fileName "report" and folder "/var/tmp": own is
    // R+"/var/tmp/abc", and its parent R+"/var/tmp" must equal mapIntoRoot(folder).
    const std::size_t slash = path.rfind('/');
    // A path without any slash fails before it is split.
    if (slash == std::string::npos) return ::testing::AssertionFailure() << "\"" << path << "\" names no file";
    const std::string own = path.substr(0, slash);
    if (path.substr(slash + 1) != fileName)
        return ::testing::AssertionFailure() << path << " is not named " << fileName;
    // The comparison is on text, so a folder given with a trailing slash does not match.
    if (own.substr(0, own.rfind('/')) != mapIntoRoot(folder))
        return ::testing::AssertionFailure() << path << " does not lie in a folder directly inside " << folder;
    struct stat info;
    // lstat, so a link to a folder counts as no folder.
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return ::testing::AssertionFailure() << own << " is no folder";
    // The mode must be exactly 0700; the message prints the mode found in octal.
    if ((info.st_mode & 07777) != 0700)
        return ::testing::AssertionFailure() << own << " has mode " << std::oct << (info.st_mode & 07777);
    return ::testing::AssertionSuccess();
}

}  // namespace Testing
}  // namespace NRV
