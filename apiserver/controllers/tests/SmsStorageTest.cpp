// The text message storage in the private root: files named by guid in
// status folders, staged first; the limits that drop the oldest message of a
// group; moves between statuses; the guids new messages get.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/radio/SmsCollectionStorage.h"
#include "controllers/radio/SmsFolderStorage.h"
#include "controllers/radio/SmsStorageDecorators.h"

using namespace NRV::GWX;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

const char* const ROOT = "/var/config/sms";
// Where the staging folders are made.
const char* const STAGING = "/tmp";
const char* const RECEIVED = "/var/config/sms/inbox/received";
const char* const SENDING = "/var/config/sms/outbox/sending";
const char* const SENT = "/var/config/sms/outbox/sent";
const char* const FAILED = "/var/config/sms/outbox/failed";

// The file names of a folder, sorted.
std::vector<std::string> filesIn(const std::string& boardPath) {
    return NRV::Testing::folderEntries(NRV::Paths::map(boardPath));
}

using Names = std::vector<std::string>;

// The files waiting in staging folders, as folder/name.
Names stagedFiles() { return NRV::Testing::filesInFoldersAt(STAGING, StagingArea::FOLDER_PREFIX); }

Json::Value message(const std::string& guid, const std::string& text = "hi") {
    Json::Value value(Json::objectValue);
    value["guid"] = guid;
    value["text"] = text;
    return value;
}

// The guids of an answer, sorted.
Names guidsOf(const Json::Value& messages) {
    Names guids;
    for (const Json::Value& m : messages) guids.push_back(m["guid"].asString());
    std::sort(guids.begin(), guids.end());
    return guids;
}

// A store in which every guid asked for is taken.
struct AllGuidsTaken : ICollectionStorage {
    bool save(const Json::Value&, int32_t) override {
        ++saves;
        return true;
    }
    bool remove(const Json::Value&, int32_t) override { return false; }
    Json::Value read(const Json::Value& query, int32_t) override {
        ++reads;
        Json::Value found(Json::arrayValue);
        found.append(query);
        return found;
    }
    bool move(const Json::Value&, int32_t, int32_t) override { return false; }
    bool hasStatus(int32_t) const override { return true; }
    int reads = 0;
    int saves = 0;
};

class SmsStorage : public ::testing::Test {
protected:
    void SetUp() override {
        removeBoardPath(ROOT);
        StagingArea::removeLeftovers(STAGING);
    }

    // The chain the SMS controller builds, below the guid layer.
    static std::shared_ptr<ICollectionStorage> chain(uint32_t receivedLimit, uint32_t outgoingLimit) {
        auto folders = std::make_shared<FolderCollectionStorage>(ROOT, STAGING);
        auto limits = std::make_shared<LimitCollectionStorageDecorator>(folders, receivedLimit, outgoingLimit);
        return std::make_shared<StatusCollectionStorageDecorator>(limits);
    }
};

TEST_F(SmsStorage, AMessageIsStagedThenLandsInItsStatusFolderAsStyledJson) {
    FolderCollectionStorage storage(ROOT, STAGING);
    for (const char* folder : {RECEIVED, SENDING, SENT, FAILED, STAGING})
        EXPECT_TRUE(NRV::System::fileExists(NRV::Paths::map(folder))) << folder;

    const Json::Value sms = message("2024010203040500");
    ASSERT_TRUE(storage.save(sms, SmsStatus::SENDING));
    EXPECT_EQ(Names{"2024010203040500"}, filesIn(SENDING));
    EXPECT_EQ(Names{}, stagedFiles());
    EXPECT_EQ("{\n\t\"guid\" : \"2024010203040500\",\n\t\"text\" : \"hi\"\n}",
              readBoardFile(std::string(SENDING) + "/2024010203040500"));
    EXPECT_EQ(sms, storage.read(Json::Value(), SmsStatus::SENDING)[0]);
    // Numbers without folder.
    EXPECT_FALSE(storage.save(sms, 5));
    EXPECT_TRUE(storage.read(Json::Value(), 0).isNull());
}

TEST_F(SmsStorage, GuidsThatNameNoPlainFileAreRefusedAndWriteNothing) {
    FolderCollectionStorage storage(ROOT, STAGING);
    writeBoardFile("/var/config/sms/outbox/keep", "{}");
    Json::Value noGuid = message("x");
    noGuid.removeMember("guid");
    const Json::Value refused[] = {noGuid,          message(""),       message("."),
                                   message(".."),   message("../keep"), message("a/b"),
                                   parseJson(R"({"guid": 5})"), parseJson(R"({"guid": ["x"]})"), Json::Value("text")};
    for (const Json::Value& sms : refused) {
        SCOPED_TRACE(sms.toStyledString());
        EXPECT_FALSE(storage.save(sms, SmsStatus::SENDING));
        EXPECT_FALSE(storage.remove(sms, SmsStatus::SENDING));
    }
    EXPECT_EQ(Names{}, filesIn(SENDING));
    EXPECT_EQ(Names{}, stagedFiles());
    EXPECT_EQ("{}", readBoardFile("/var/config/sms/outbox/keep"));
}

TEST_F(SmsStorage, ReadMatchesEveryQueryMemberAndSkipsWhatIsNoMessage) {
    FolderStorage folder(SENT);
    Json::Value a = message("A");
    a["status"] = "sent";
    Json::Value b = message("B");
    b["status"] = "failed";
    const Json::Value c = message("C");
    ASSERT_TRUE(folder.save(a) && folder.save(b) && folder.save(c));
    writeBoardFile(std::string(SENT) + "/broken", "{\"guid\": ");
    writeBoardFile(std::string(SENT) + "/list", "[1, 2]");
    writeBoardFile(std::string(SENT) + "/sub/D", "{}");

    LogCapture log;
    EXPECT_EQ(Names{"A"}, guidsOf(folder.read(parseJson(R"({"guid": "A"})"))));
    EXPECT_EQ(Names{"A"}, guidsOf(folder.read(parseJson(R"({"status": "sent"})"))));
    EXPECT_EQ(Names{}, guidsOf(folder.read(parseJson(R"({"guid": "C", "status": "sent"})"))));
    // A message that is no object has no members to match.
    EXPECT_EQ(3u, folder.read(parseJson("{}")).size());
    // Every file that parses is read; only a query needs members to match.
    const Json::Value all = folder.read(Json::Value());
    EXPECT_EQ(4u, all.size());
    Names objects;
    for (const Json::Value& m : all) {
        if (m.isObject()) objects.push_back(m["guid"].asString());
        else EXPECT_EQ(parseJson("[1, 2]"), m);
    }
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ((Names{"A", "B", "C"}), objects);
    EXPECT_TRUE(log.contains("Cannot parse JSON from file broken: [")) << log.text();
    EXPECT_FALSE(log.contains("Cannot parse JSON from file list")) << log.text();
    // A folder that is not there reads empty.
    EXPECT_EQ(Json::Value(Json::arrayValue), FolderStorage("/var/config/sms/none").read(Json::Value()));
}

TEST_F(SmsStorage, RemovingAllFailsOnAnEmptyFolderAndEmptiesAFullOne) {
    FolderStorage folder(RECEIVED);
    {
        LogCapture log;
        EXPECT_FALSE(folder.remove(Json::Value()));
        EXPECT_TRUE(log.contains("Cannot remove file /var/config/sms/inbox/received/: [")) << log.text();
    }
    ASSERT_TRUE(folder.save(message("A")) && folder.save(message("B")));
    EXPECT_TRUE(folder.remove(message("A")));
    EXPECT_EQ(Names{"B"}, filesIn(RECEIVED));
    EXPECT_FALSE(folder.remove(message("A")));
    EXPECT_TRUE(folder.remove(Json::Value()));
    EXPECT_EQ(Names{}, filesIn(RECEIVED));
}

TEST_F(SmsStorage, AFullGroupDropsItsOldestMessageWhereverItLies) {
    {
        auto storage = chain(3, 0);
        for (const char* guid : {"03", "01", "02"}) ASSERT_TRUE(storage->save(message(guid), SmsStatus::RECEIVED));
        ASSERT_TRUE(storage->save(message("04"), SmsStatus::RECEIVED));
        EXPECT_EQ((Names{"02", "03", "04"}), filesIn(RECEIVED));
    }
    {
        auto storage = chain(0, 2);
        ASSERT_TRUE(storage->save(message("12"), SmsStatus::SENDING));
        ASSERT_TRUE(storage->save(message("11"), SmsStatus::FAILED));
        ASSERT_TRUE(storage->save(message("13"), SmsStatus::SENT));
        EXPECT_EQ(Names{"12"}, filesIn(SENDING));
        EXPECT_EQ(Names{}, filesIn(FAILED));
        EXPECT_EQ(Names{"13"}, filesIn(SENT));
        // The received group has no limit.
        for (const char* guid : {"05", "06", "07"}) ASSERT_TRUE(storage->save(message(guid), SmsStatus::RECEIVED));
        EXPECT_EQ((Names{"02", "03", "04", "05", "06", "07"}), filesIn(RECEIVED));
    }
}

TEST_F(SmsStorage, MoveSavesWithTheNewStatusBeforeItRemoves) {
    auto storage = chain(0, 0);
    Json::Value a = message("A");
    a["status"] = "sending";
    ASSERT_TRUE(storage->save(a, SmsStatus::SENDING));
    ASSERT_TRUE(storage->save(message("B"), SmsStatus::SENDING));

    EXPECT_TRUE(storage->move(parseJson(R"({"guid": "A"})"), SmsStatus::SENDING, SmsStatus::SENT));
    EXPECT_EQ(Names{"B"}, filesIn(SENDING));
    Json::Value sent = a;
    sent["status"] = "sent";
    EXPECT_EQ(sent, storage->read(Json::Value(), SmsStatus::SENT)[0]);

    // Into the inbox the status goes; a null query moves every message.
    EXPECT_TRUE(storage->move(Json::Value(), SmsStatus::SENT, SmsStatus::RECEIVED));
    EXPECT_EQ(message("A"), storage->read(Json::Value(), SmsStatus::RECEIVED)[0]);
    EXPECT_EQ(Names{}, filesIn(SENT));

    // A status without folder, or a save that fails, keeps the message.
    EXPECT_FALSE(storage->move(Json::Value(), SmsStatus::SENDING, 9));
    removeBoardPath(FAILED);
    writeBoardFile(FAILED, "not a folder");
    EXPECT_FALSE(storage->move(Json::Value(), SmsStatus::SENDING, SmsStatus::FAILED));
    EXPECT_EQ(Names{"B"}, filesIn(SENDING));
    // Moving onto itself loses nothing.
    EXPECT_TRUE(storage->move(Json::Value(), SmsStatus::SENDING, SmsStatus::SENDING));
    EXPECT_EQ(Names{"B"}, filesIn(SENDING));
}

TEST_F(SmsStorage, NewMessagesGetTheFirstFreeGuidOfTheirSecond) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t second = 1704164645;  // 2024-01-02 03:04:05 UTC
    GuidTimeCollectionStorageDecorator storage(chain(0, 0), [=] { return second; });
    ASSERT_TRUE(storage.save(message("ignored", "one"), SmsStatus::SENDING));
    ASSERT_TRUE(storage.save(message("", "two"), SmsStatus::SENDING));
    // A guid that another status holds is taken too: a message sent in the
    // same second must not overwrite the first one when it moves after it.
    ASSERT_TRUE(storage.move(parseJson(R"({"guid": "2024010203040500"})"), SmsStatus::SENDING, SmsStatus::SENT));
    ASSERT_TRUE(storage.save(message("", "three"), SmsStatus::SENDING));
    ASSERT_TRUE(storage.move(Json::Value(), SmsStatus::SENDING, SmsStatus::SENT));
    EXPECT_EQ((Names{"2024010203040500", "2024010203040501", "2024010203040502"}), filesIn(SENT));
    const Json::Value two = storage.read(parseJson(R"({"guid": "2024010203040501"})"), SmsStatus::SENT)[0];
    EXPECT_EQ("two", two["text"].asString());
    EXPECT_EQ("2024/01/02 03:04:05", two["timestamp"].asString());


    // The controller's chain gives guids of the current second.
    auto controllerChain = buildSmsStorage(0, 0);
    ASSERT_TRUE(controllerChain->save(message(""), SmsStatus::RECEIVED));
    const Json::Value received = controllerChain->read(Json::Value(), SmsStatus::RECEIVED);
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(16u, received[0]["guid"].asString().size());

    // A second whose guids are all taken saves nothing.
    auto taken = std::make_shared<AllGuidsTaken>();
    GuidTimeCollectionStorageDecorator full(taken, [=] { return second; });
    LogCapture log;
    EXPECT_FALSE(full.save(message(""), SmsStatus::SENDING));
    EXPECT_TRUE(log.contains("Cannot save sms. The count of messages is equal or more than 100")) << log.text();
    EXPECT_EQ(100, taken->reads);
    EXPECT_EQ(0, taken->saves);
}

}  // namespace

namespace {

// Guids count up within their second and start again at "00" in the next;
// a second gives out 100 and then refuses, writing nothing.
TEST_F(SmsStorage, EachSecondGivesOutAHundredGuidsInOrder) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::time_t now = 1704164645;  // 2024-01-02 03:04:05 UTC
    GuidTimeCollectionStorageDecorator storage(chain(0, 0), [&] { return now; });
    const struct {
        std::time_t second;
        int saves;            // in this second, after the rows above
        bool lastSaved;
        const char* lastGuid;  // the newest file of the sending folder
    } steps[] = {
        {1704164645, 1, true, "2024010203040500"},
        {1704164645, 1, true, "2024010203040501"},
        {1704164645, 98, true, "2024010203040599"},
        {1704164645, 1, false, "2024010203040599"},
        {1704164646, 1, true, "2024010203040600"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.lastGuid);
        now = step.second;
        LogCapture log;
        bool saved = false;
        for (int i = 0; i < step.saves; ++i) saved = storage.save(message("", std::to_string(i)), SmsStatus::SENDING);
        EXPECT_EQ(step.lastSaved, saved);
        EXPECT_EQ(!step.lastSaved, log.contains("Cannot save sms. The count of messages is equal or more than 100"));
        EXPECT_EQ(step.lastGuid, filesIn(SENDING).back());
    }
    EXPECT_EQ(101u, filesIn(SENDING).size());
    EXPECT_EQ(Names{}, stagedFiles());
}

// The folder store answers for guids by its file names alone: what the
// limits and the guid choice use instead of reading every message.
TEST_F(SmsStorage, GuidsAreTheFileNamesOfAFolder) {
    FolderCollectionStorage storage(ROOT, STAGING);
    ASSERT_TRUE(storage.save(message("B"), SmsStatus::SENT) && storage.save(message("A"), SmsStatus::SENT));
    writeBoardFile(std::string(SENT) + "/sub/C", "{}");
    std::vector<std::string> guids = storage.guids(SmsStatus::SENT);
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ((Names{"A", "B"}), guids);
    EXPECT_TRUE(storage.holds("A", SmsStatus::SENT));
    for (const char* absent : {"C", "sub", "..", "", "sub/C"}) EXPECT_FALSE(storage.holds(absent, SmsStatus::SENT)) << absent;
    EXPECT_FALSE(storage.holds("A", SmsStatus::FAILED));
    EXPECT_FALSE(storage.holds("A", 7));
    EXPECT_TRUE(storage.guids(7).empty());
}

}  // namespace

namespace {

// Held saves are written to the staging folder only; the commit puts them
// in place in the order made, and until then they count as kept: a held
// guid is taken, and a full group drops a held message like any other.
TEST_F(SmsStorage, HeldSavesLandTogetherAtTheCommit) {
    auto storage = chain(0, 2);
    ASSERT_TRUE(storage->save(message("01"), SmsStatus::SENT));
    storage->holdSaves();
    for (const char* guid : {"02", "03", "04"}) ASSERT_TRUE(storage->save(message(guid), SmsStatus::SENDING));
    EXPECT_EQ(Names{}, filesIn(SENDING));
    EXPECT_EQ(2u, stagedFiles().size());
    EXPECT_TRUE(storage->holds("03", SmsStatus::SENDING));
    EXPECT_FALSE(storage->holds("03", SmsStatus::SENT));
    std::vector<std::string> guids = storage->guids(SmsStatus::SENDING);
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ((Names{"03", "04"}), guids);
    // The limit of two dropped the sent "01" for "03", then the held "02".
    EXPECT_EQ(Names{}, filesIn(SENT));

    EXPECT_EQ(3u, storage->commitSaves());
    EXPECT_EQ((Names{"03", "04"}), filesIn(SENDING));
    EXPECT_EQ(Names{}, stagedFiles());
    EXPECT_EQ("{\n\t\"guid\" : \"04\",\n\t\"text\" : \"hi\"\n}", readBoardFile(std::string(SENDING) + "/04"));

    // Once committed, saves land at once again.
    ASSERT_TRUE(storage->save(message("05"), SmsStatus::FAILED));
    EXPECT_EQ(Names{"05"}, filesIn(FAILED));
}

// A message that cannot be put in place stops the commit there: the ones
// before it are kept, it and the later ones are dropped, nothing stays
// staged, and the count tells which one failed.
TEST_F(SmsStorage, ACommitStopsAtTheFirstMessageItCannotPlace) {
    FolderCollectionStorage storage(ROOT, STAGING);
    // A folder in the way of the second message's file.
    writeBoardFile(std::string(SENDING) + "/B/x", "");
    storage.holdSaves();
    for (const char* guid : {"A", "B", "C"}) ASSERT_TRUE(storage.save(message(guid), SmsStatus::SENDING));
    LogCapture log;
    EXPECT_EQ(1u, storage.commitSaves());
    EXPECT_EQ((Names{"A", "B"}), filesIn(SENDING));
    EXPECT_EQ(Names{}, stagedFiles());
    EXPECT_TRUE(log.contains("Error ")) << log.text();

    // Unheld, the same failure is the save's own.
    EXPECT_FALSE(storage.save(message("B"), SmsStatus::SENDING));
    EXPECT_EQ(Names{}, stagedFiles());
}

// A held message that would replace a file is removed with that file.
TEST_F(SmsStorage, RemovingAHeldMessageRemovesItsStagedFile) {
    FolderCollectionStorage storage(ROOT, STAGING);
    ASSERT_TRUE(storage.save(message("A", "old"), SmsStatus::SENT));
    storage.holdSaves();
    ASSERT_TRUE(storage.save(message("A", "new"), SmsStatus::SENT));
    ASSERT_TRUE(storage.save(message("B"), SmsStatus::SENT));
    EXPECT_EQ((Names{"A", "B"}), [&] {
        std::vector<std::string> guids = storage.guids(SmsStatus::SENT);
        std::sort(guids.begin(), guids.end());
        return guids;
    }());
    EXPECT_TRUE(storage.remove(message("A"), SmsStatus::SENT));
    EXPECT_FALSE(storage.holds("A", SmsStatus::SENT));
    EXPECT_EQ(2u, storage.commitSaves());
    EXPECT_EQ(Names{"B"}, filesIn(SENT));
    EXPECT_EQ(Names{}, stagedFiles());
}

}  // namespace
