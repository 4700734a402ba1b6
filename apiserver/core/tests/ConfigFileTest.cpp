// Plain-text system files read and rewritten as name=value entries or lines.
#include "core/ConfigFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace ConfigFileCases {

using NRV::GWX::ConfigFile;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

// Only the permission bits are returned; a file that cannot be stat'ed gives 0 and fails any mode
// check.
unsigned modeOf(const std::string& boardPath) {
    struct stat status {};
    if (::stat(NRV::Paths::map(boardPath).c_str(), &status) != 0) return 0;
    return status.st_mode & 0777u;
}

TEST(ConfigFile, KeyValueFilesAreReadAsTextsAndWrittenInNameOrder) {
    // Covers a value containing "=", a CRLF ending, a repeated name, a line without "=", an empty
    // line and a last line without a newline.
    writeBoardFile("/etc/autodial.conf", "b=x=y\r\na=1\n\nflag\na=2", 0600);
    ConfigFile file;
    ASSERT_TRUE(file.load("/etc/autodial.conf", ConfigFile::KEY_VALUE));
    // The split is at the first "=", and the "\r" stays in the value.
    EXPECT_EQ("x=y\r", file["b"].asString());
    EXPECT_EQ("2", file["a"].asString());  // the later line wins
    // A line without "=" becomes a name whose value is itself.
    EXPECT_EQ("flag", file["flag"].asString());
    EXPECT_EQ("", file[""].asString());

    // The empty name is removed so that it does not appear in the written file.
    file.removeMember("");
    file["b"] = "x=y";
    file["enabled"] = true;
    file["off"] = false;
    file["count"] = -3;
    file["ratio"] = 0.123456789;
    file["skipped"] = Json::Value(Json::arrayValue);
    file["none"] = Json::Value();
    ASSERT_TRUE(file.save());
    // Names are sorted, booleans become 1 and 0, the double keeps six significant digits, and the
    // array and null members are left out.
    EXPECT_EQ("a=2\nb=x=y\ncount=-3\nenabled=1\nflag=flag\noff=0\nratio=0.123457\n",
              readBoardFile("/etc/autodial.conf"));
    // Mode 0644 whatever the file had before.
    EXPECT_EQ(0644u, modeOf("/etc/autodial.conf"));
}

TEST(ConfigFile, LineFilesKeepTheirOrder) {
    writeBoardFile("/etc/inetd.conf", "telnet stream\nftp stream\nssh stream\nlast\n");
    ConfigFile file;
    ASSERT_TRUE(file.load("/etc/inetd.conf", ConfigFile::LINES));
    // Removes the line containing "ssh"; a text that matches no line changes nothing.
    file.removeLineContaining("ssh");
    file.removeLineContaining("nothing matches");
    file.appendLine("added");
    ASSERT_TRUE(file.save());
    EXPECT_EQ("telnet stream\nftp stream\nlast\nadded\n", readBoardFile("/etc/inetd.conf"));

    // An empty line list empties the file.
    ConfigFile empty("/etc/inetd.conf", ConfigFile::LINES);
    ASSERT_TRUE(empty.save());
    EXPECT_EQ("", readBoardFile("/etc/inetd.conf"));
}

TEST(ConfigFile, FailuresLeaveTheFileAsItWas) {
    ConfigFile missing;
    EXPECT_FALSE(missing.load("/etc/missing.conf", ConfigFile::KEY_VALUE));
    // A failed load leaves the entries empty.
    EXPECT_EQ(0u, missing.size());

    // The folder of the target does not exist: nothing is written.
    ConfigFile unwritable("/no/such/folder/file.conf", ConfigFile::KEY_VALUE);
    unwritable["a"] = "1";
    EXPECT_FALSE(unwritable.save());

    writeBoardFile("/etc/ppp/options", "keep\n");
    // Type 7 is neither KEY_VALUE nor LINES, so save() refuses and the file keeps its text.
    ConfigFile unknownType("/etc/ppp/options", 7);
    EXPECT_FALSE(unknownType.save());
    EXPECT_EQ("keep\n", readBoardFile("/etc/ppp/options"));
}

TEST(ConfigFile, FilesWithCredentialsStayPrivate) {
    writeBoardFile("/etc/ppp/chap-secrets", "user * secret *\n", 0600);
    ConfigFile secrets;
    // Set before load, and the private mode keeps 0600 where a normal save gives 0644.
    secrets.setPrivate(true);
    ASSERT_TRUE(secrets.load("/etc/ppp/chap-secrets", ConfigFile::LINES));
    secrets.appendLine("other * word *");
    ASSERT_TRUE(secrets.save());
    EXPECT_EQ(0600u, modeOf("/etc/ppp/chap-secrets"));
    EXPECT_EQ("user * secret *\nother * word *\n", readBoardFile("/etc/ppp/chap-secrets"));
}

}  // namespace ConfigFileCases
}  // namespace
