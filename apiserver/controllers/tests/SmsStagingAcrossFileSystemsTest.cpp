// The board's layout for text messages: the staging folder on a RAM disk
// (/tmp), the boxes on flash. A private folder under /dev/shm stands in for
// the RAM disk, linked in where the staging folder is made; the boxes stay in the
// private root on disk. The board's SMS service reads the boxes while
// messages arrive, so a box may only ever gain whole files named by their
// guid, and a crash must leave nothing in a box that is no message.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <nrv/Paths.h>

#include "TestRoot.h"
#include "controllers/radio/SmsCollectionStorage.h"

namespace {
namespace SmsStagingAcrossFileSystemsCases {

using namespace NRV::GWX;
using namespace NRV::Testing;

using Names = std::vector<std::string>;

const char* const ROOT = "/var/config/sms";
// Where the staging folders are made.
const char* const STAGING = "/tmp/ramdisk";
const char* const SENDING = "/var/config/sms/outbox/sending";
const long TMPFS_MAGIC_NUMBER = 0x01021994;


Json::Value message(const std::string& guid) {
    Json::Value value(Json::objectValue);
    value["guid"] = guid;
    value["text"] = "hi";
    return value;
}

bool separateTmpfs(const std::string& shm, const std::string& root) {
    struct statfs fileSystem {};
    struct stat shmStatus {};
    struct stat rootStatus {};
    return ::statfs(shm.c_str(), &fileSystem) == 0 && static_cast<long>(fileSystem.f_type) == TMPFS_MAGIC_NUMBER &&
           ::stat(shm.c_str(), &shmStatus) == 0 && ::stat(root.c_str(), &rootStatus) == 0 &&
           shmStatus.st_dev != rootStatus.st_dev;
}

// Everything that happens to the names of one folder, as "created X",
// "written X", "moved in X", "moved out X" and "deleted X", in order.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_descriptor >= 0 &&
            ::inotify_add_watch(m_descriptor, folder.c_str(),
                                IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }
    ~FolderWatch() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return m_descriptor >= 0; }

    // The events so far: the kernel queues each with the change itself.
    Names events() const {
        Names seen;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(m_descriptor, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? event->name : "";
                if (event->mask & IN_CREATE) seen.push_back("created " + name);
                if (event->mask & IN_CLOSE_WRITE) seen.push_back("written " + name);
                if (event->mask & IN_MOVED_TO) seen.push_back("moved in " + name);
                if (event->mask & IN_MOVED_FROM) seen.push_back("moved out " + name);
                if (event->mask & IN_DELETE) seen.push_back("deleted " + name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }

private:
    int m_descriptor;
};

// The files waiting in the staging folders inside `folder` (a real path).
Names stagedFilesIn(const std::string& folder) {
    Names files;
    for (const std::string& own : folderEntries(folder))
        for (const std::string& name : folderEntries(folder + "/" + own)) files.push_back(own + "/" + name);
    return files;
}

class SmsStagingOnAnotherFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        if (!separateTmpfs("/dev/shm", mapIntoRoot("/")))
            GTEST_SKIP() << "/dev/shm is no tmpfs of its own beside the private root";
        removeBoardPath(ROOT);
        removeBoardPath(STAGING);
        std::string ramDisk = "/dev/shm/nrv-sms-staging-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(&ramDisk[0]));
        m_ramDisk = ramDisk;
        ASSERT_TRUE(NRV::Paths::makeDirectories(mapIntoRoot("/tmp")));
        ASSERT_EQ(0, ::symlink(m_ramDisk.c_str(), mapIntoRoot(STAGING).c_str()));
    }

    void TearDown() override {
        removeBoardPath(STAGING);
        if (!m_ramDisk.empty()) removeTree(m_ramDisk);
    }

    std::string m_ramDisk;
};

TEST_F(SmsStagingOnAnotherFileSystem, TheBoxGainsWholeMessagesNamedByTheirGuidOnly) {
    FolderCollectionStorage storage(ROOT, STAGING);
    const FolderWatch box(mapIntoRoot(SENDING));
    if (!box.watching()) GTEST_SKIP() << "no inotify watch available";

    // The saves of one POST together, then a save of its own.
    storage.holdSaves();
    for (const char* guid : {"A", "B", "C"}) ASSERT_TRUE(storage.save(message(guid), SmsStatus::SENDING));
    EXPECT_EQ(3u, storage.commitSaves());
    ASSERT_TRUE(storage.save(message("D"), SmsStatus::SENDING));

    EXPECT_EQ((Names{"moved in A", "moved in B", "moved in C", "moved in D"}), box.events());
    EXPECT_EQ((Names{"A", "B", "C", "D"}), folderEntries(mapIntoRoot(SENDING)));
    EXPECT_EQ("{\n\t\"guid\" : \"D\",\n\t\"text\" : \"hi\"\n}", readBoardFile(std::string(SENDING) + "/D"));
    EXPECT_EQ(Names{}, stagedFilesIn(m_ramDisk));
    EXPECT_EQ(Names{}, folderEntries(mapIntoRoot(smsLandingFolder(ROOT))));
    EXPECT_EQ(4u, storage.read(Json::Value(), SmsStatus::SENDING).size());
}

// A crash between the copy and its rename leaves the copy where it waited:
// it is no message of any box, and the next storage clears it.
TEST(SmsStagingLandingFolder, ACopyLeftByACrashIsNoMessageAndIsClearedAtTheStart) {
    removeBoardPath(ROOT);
    const std::string landing = smsLandingFolder(ROOT);
    writeBoardFile(landing + "/2026121509000000.Qx7Lm2", "{\n\t\"guid\" : \"2026121509000000\"\n}");

    FolderCollectionStorage storage(ROOT, STAGING);
    EXPECT_EQ(Names{}, folderEntries(mapIntoRoot(landing)));
    for (int32_t status : {SmsStatus::RECEIVED, SmsStatus::SENDING, SmsStatus::SENT, SmsStatus::FAILED}) {
        EXPECT_EQ(Json::Value(Json::arrayValue), storage.read(Json::Value(), status)) << status;
        EXPECT_EQ(Names{}, storage.guids(status)) << status;
    }
    ASSERT_TRUE(storage.save(message("2026121509000000"), SmsStatus::SENDING));
    EXPECT_EQ(Names{"2026121509000000"}, folderEntries(mapIntoRoot(SENDING)));
}

}  // namespace SmsStagingAcrossFileSystemsCases
}  // namespace
