// The test roots' board files come from the build's template: a copy must
// leave a root exactly as scripts/lay-out-root leaves it, also a root that
// already holds files of its own.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "BoardTemplate.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace BoardLayoutCases {

using namespace NRV::Testing;

// Points NRV_ROOT at a fresh folder inside the test's root while it lives.
class SubRoot {
public:
    explicit SubRoot(const std::string& name) : path(freshFolder(name)), m_inRoot(path) {}
    const std::string path;

private:
    static std::string freshFolder(const std::string& name) {
        const std::string folder = NRV::Paths::root() + "/" + name;
        removeTree(folder);
        NRV::Paths::makeDirectories(folder);
        return folder;
    }

    ScopedRoot m_inRoot;
};

// Every entry below `root`: its type, mode and content (or link target),
// the root's own path written as "<root>".
void snapshot(const std::string& root, const std::string& relative, std::map<std::string, std::string>& entries) {
    const std::string path = root + relative;
    struct stat info;
    ASSERT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    const std::string mode = std::to_string(info.st_mode & 07777);
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        ASSERT_GT(length, 0);
        entries[relative] = "link " + std::string(target, static_cast<std::size_t>(length));
    } else if (S_ISDIR(info.st_mode)) {
        entries[relative] = "folder " + mode;
        DIR* folder = ::opendir(path.c_str());
        ASSERT_NE(nullptr, folder);
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") snapshot(root, relative + "/" + name, entries);
        }
        ::closedir(folder);
    } else {
        std::string content;
        NRV::System::readFile(path, content);
        for (std::size_t at = content.find(root); at != std::string::npos; at = content.find(root, at))
            content.replace(at, root.size(), "<root>");
        entries[relative] = "file " + mode + " " + content;
    }
}

// Files a test may have put there before the layout: kept, replaced when
// empty, or written anew (the PAM service); a folder whose mode is set.
void writeOwnFiles() {
    writeBoardFile("/etc/hostname.default", "bench-host\n");
    writeBoardFile("/etc/platform", "");
    writeBoardFile("/etc/pam.d/api", "stale\n");
    writeBoardFile("/usr/bin/ps", "#!/bin/sh\necho own\n", 0700);
    writeBoardFile("/etc/passwd", "own:x:5:5::/:/bin/sh\n");
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/lora"));
    ::chmod(NRV::Paths::map("/var/run/lora").c_str(), 0755);
}

TEST(BoardLayout, TheTemplateCopyLeavesARootAsTheScriptDoes) {
    const mode_t savedUmask = ::umask(022);
    std::map<std::string, std::string> byScript;
    std::map<std::string, std::string> byCopy;
    {
        SubRoot root("by-script");
        writeOwnFiles();
        ASSERT_EQ(0, NRV::System::runShell(NRV::System::shellQuote(sourceFile("scripts/lay-out-root")) + " " +
                                           NRV::System::shellQuote(root.path) + " " +
                                           NRV::System::shellQuote(NRV_BINARY_DIR)));
        snapshot(root.path, "", byScript);
    }
    {
        SubRoot root("by-copy");
        writeOwnFiles();
        copyBoardLayout();
        // A second layout, as the rig does on start, changes nothing.
        copyBoardLayout();
        snapshot(root.path, "", byCopy);
    }
    ::umask(savedUmask);
    EXPECT_EQ("file 420 bench-host\n", byCopy["/etc/hostname.default"]);
    EXPECT_EQ("folder 448", byCopy["/var/run/lora"]);
    EXPECT_EQ(byScript, byCopy);
}

TEST(BoardLayout, TheSeededTemplateStandsInForTheScriptOnlyWhereItWouldSeedTheSame) {
    {
        SubRoot root("other-password");
        EXPECT_FALSE(copySeededBoardLayout("Other-pw9"));
        EXPECT_TRUE(boardFolderEntries("/").empty());
    }
    for (const char* own : {"/var/config/passwd", "/var/config/db.json", "/etc/db_default.json"}) {
        SCOPED_TRACE(own);
        SubRoot root("own-accounts");
        writeBoardFile(own, "own\n");
        EXPECT_FALSE(copySeededBoardLayout(SEEDED_ADMIN_PASSWORD));
        EXPECT_EQ("own\n", readBoardFile(own));
    }
    SubRoot root("seeded");
    ASSERT_TRUE(copySeededBoardLayout(SEEDED_ADMIN_PASSWORD));
    EXPECT_NE(std::string::npos, readBoardFile("/var/config/shadow").find("\nadmin:$1$"));
    EXPECT_NE(std::string::npos, readBoardFile("/etc/pam.d/api").find(root.path + "/lib/security/pam_nrv.so"));
}

}  // namespace BoardLayoutCases
}  // namespace
