#pragma once
// A private root with the board's account files (the default accounts root
// and www, the sudo group, /etc/passwd and friends linked to /var/config) and
// a stored configuration whose users the tests choose. Every board path here
// goes through the test program's private root (the board-file helpers refuse
// to run without one), never to this machine's own account files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/system/SystemAccountFiles.h"
#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace Testing {

class AccountsFixture : public ::testing::Test {
protected:
    static constexpr const char* CURRENT = "/var/config/db.json";
    static constexpr const char* PASSWD_DEFAULT =
        "root:x:0:0:root:/home/root:/bin/bash\n"
        "www:x:33:33:www:/var/www:/bin/false\n";
    static constexpr const char* SHADOW_DEFAULT =
        "root:*:0:0:99999:7:::\n"
        "www:*:0:0:99999:7:::\n";
    static constexpr const char* GROUP_DEFAULT =
        "root:x:0:\n"
        "sudo:x:27:\n"
        "www:x:33:\n";
    static constexpr const char* GSHADOW_DEFAULT =
        "root:*::\n"
        "sudo:*::\n"
        "www:*::\n";

    void SetUp() override {
        // The board's account files below are written only through the
        // private root: mapIntoRoot (used by writeBoardFile and the links)
        // refuses a root that is missing or resolves to this machine's "/".
        std::string privateEtc;
        ASSERT_NO_THROW(privateEtc = mapIntoRoot("/etc"));
        ASSERT_EQ(Paths::root() + "/etc", privateEtc);
        ASSERT_NE("/etc", privateEtc);
        for (const char* path : {"/home", "/var/config/user.list", "/var/run/config/ssh_pam_access.conf"})
            removeBoardPath(path);
        // The default account files of the board, inside the private root.
        const struct {
            const char* boardPath;
            const char* content;
            unsigned mode;
        } defaults[] = {{GWX::SystemAccountFiles::DEFAULT_PASSWD_PATH, PASSWD_DEFAULT, 0644},
                        {GWX::SystemAccountFiles::DEFAULT_SHADOW_PATH, SHADOW_DEFAULT, 0600},
                        {GWX::SystemAccountFiles::DEFAULT_GROUP_PATH, GROUP_DEFAULT, 0644},
                        {GWX::SystemAccountFiles::DEFAULT_GSHADOW_PATH, GSHADOW_DEFAULT, 0600}};
        for (const auto& file : defaults) writeBoardFile(file.boardPath, file.content, file.mode);
        writeBoardFile("/var/config/passwd", PASSWD_DEFAULT, 0640);
        writeBoardFile("/var/config/shadow", SHADOW_DEFAULT, 0000);
        writeBoardFile("/var/config/group", GROUP_DEFAULT);
        writeBoardFile("/var/config/gshadow", GSHADOW_DEFAULT, 0400);
        Paths::makeDirectories(mapIntoRoot("/var/run/config"));
        for (const char* name : {"passwd", "shadow", "group", "gshadow"}) {
            const std::string link = mapIntoRoot(std::string("/etc/") + name);
            ::unlink(link.c_str());
            ASSERT_EQ(0, ::symlink((std::string("../var/config/") + name).c_str(), link.c_str()));
        }
        storeConfiguration(R"({"users": []})");
    }

    // The stored configuration becomes `json` (loaded, nothing unsaved).
    static void storeConfiguration(const std::string& json) {
        writeBoardFile(CURRENT, json, 0600);
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }
    static void storeUsers(const std::string& usersJson) {
        storeConfiguration(R"({"users": )" + usersJson + "}");
    }
    static Json::Value storedUsersInMemory() { return NRV::GWX::Database::instance().getRoot()["users"]; }
    static Json::Value storedUsersOnDisk() { return parseJson(readBoardFile(CURRENT))["users"]; }

    // Permission bits of a board path; -1 when it does not exist.
    static int modeOf(const std::string& boardPath) {
        struct stat info;
        if (::lstat(mapIntoRoot(boardPath).c_str(), &info) != 0) return -1;
        return static_cast<int>(info.st_mode & 07777);
    }
    static long ownerOf(const std::string& boardPath) {
        struct stat info;
        if (::lstat(mapIntoRoot(boardPath).c_str(), &info) != 0) return -1;
        return static_cast<long>(info.st_uid);
    }
};

}  // namespace Testing
}  // namespace NRV
