/*
 * Tests DefinitionsStorage and FsNode against board folders prepared by the DefinitionTree
 * fixture. They cover which files count as definitions, how getSpec checks a definition and its
 * decoder, how deleteOne and importSpec handle decoder files, and how FsNode removes files and
 * cleans directories. Definitions use three-part names such as lora/acme/th1, stored at the name
 * plus ".json" below the storage directory. storage works on DEFAULT_DIR, and root is that
 * directory as mapped onto the board, used to build absolute paths for symlinks and for expected
 * decoder paths.
 */
#include <plantlink/DefinitionsStorage.h>
#include <plantlink/FsNode.h>

#include <json/reader.h>

#include <unistd.h>

#include <sstream>

#include "DefinitionTree.h"

using NRV::SCADA::DefinitionSpec;
using NRV::SCADA::DefinitionsStorage;
using NRV::SCADA::FsNode;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;
using namespace PlantLinkTesting;

namespace {

class DefinitionsStorageTest : public DefinitionTree {
protected:
    DefinitionsStorage storage{DEFAULT_DIR};
    const std::string root = NRV::Paths::map(DEFAULT_DIR);
};

}  // namespace

// Only three-part names with ".json" files are found: "lora/top" has two parts, "deep/th2" has
// four, notes.txt is not JSON, and the symlink link.json is not listed. Names are case-sensitive,
// so th1 and Th1 are both found.
TEST_F(DefinitionsStorageTest, OnlyFilesTwoLevelsDownAreDefinitions) {
    writeDefinition(DEFAULT_DIR, "lora/acme/th1", definitionJson());
    writeDefinition(DEFAULT_DIR, "lora/acme/Th1", definitionJson());
    writeDefinition(DEFAULT_DIR, "lora/top", definitionJson());
    writeDefinition(DEFAULT_DIR, "lora/acme/deep/th2", definitionJson());
    writeBoardFile(std::string(DEFAULT_DIR) + "/lora/acme/notes.txt", "x");
    ASSERT_EQ(0, ::symlink((root + "/lora/acme/th1.json").c_str(), (root + "/lora/acme/link.json").c_str()));

    std::set<std::string> names;
    storage.findNames(&names);
    EXPECT_EQ((std::set<std::string>{"lora/acme/Th1", "lora/acme/th1"}), names);
}

// spec starts out "stale" so that each row shows what getSpec leaves in decoderPath. A decoder
// name is trimmed; a blank or non-string decoder means none; "../" and a missing file are refused.
// The row without properties still resolves the decoder path before it fails.
TEST_F(DefinitionsStorageTest, GetSpecChecksTheFileAndItsDecoder) {
    struct Case {
        const char* json;
        bool valid;
        const char* error;
        const char* decoder;  // below the storage, "" for none
    };
    const Case cases[] = {
        {R"({"properties": {}, "decoder": "th1.js"})", true, "", "/lora/acme/th1.js"},
        {R"({"properties": {}, "decoder": "  th1.js\t"})", true, "", "/lora/acme/th1.js"},
        {R"({"properties": {}, "decoder": "   "})", true, "", ""},
        {R"({"properties": {}, "decoder": 5})", true, "", ""},
        {R"({"properties": {}, "decoder": " ../th1.js "})", false,
         "Invalid sensor definition [lora/acme/x]: bad decoder path [../th1.js].", ""},
        {R"({"properties": {}, "decoder": "gone.js"})", false,
         "Invalid sensor definition [lora/acme/x]: no decoder file found.", ""},
        {R"({"decoder": "th1.js"})", false,
         "Invalid syntax of the sensor definition [lora/acme/x]: no [properties] section defined.",
         "/lora/acme/th1.js"},
        {R"({"properties": []})", false,
         "Invalid syntax of the sensor definition [lora/acme/x]: no [properties] section defined.", ""},
        {R"([1, 2])", false, "Invalid syntax of the sensor definition [lora/acme/x].", ""},
        {R"({"properties": )", false, "Invalid syntax of the sensor definition [lora/acme/x].", ""},
    };
    // th1.js is written once for all rows; gone.js is never written.
    writeBoardFile(std::string(DEFAULT_DIR) + "/lora/acme/th1.js", "function decode() {}\n");
    for (const Case& c : cases) {
        writeBoardFile(std::string(DEFAULT_DIR) + "/lora/acme/x.json", c.json);
        DefinitionSpec spec(Json::Value("stale"), "stale");
        std::string error;
        EXPECT_EQ(c.valid, storage.getSpec("lora/acme/x", &spec, &error)) << c.json;
        EXPECT_EQ(c.error, error) << c.json;
        // The expected path is root plus the row's path, or empty when the row names no decoder.
        EXPECT_EQ(*c.decoder ? root + c.decoder : "", spec.decoderPath) << c.json;
    }
}

TEST_F(DefinitionsStorageTest, MissingDefinitionOrStorageIsNotFound) {
    std::string error;
    EXPECT_FALSE(storage.getSpec("lora/acme/none", nullptr, &error));
    EXPECT_EQ("Sensor definition [lora/acme/none] not found.", error);
    // A storage with an empty directory finds nothing either, and both output pointers may be
    // null.
    EXPECT_FALSE(DefinitionsStorage("").getSpec("lora/acme/none", nullptr, nullptr));
}

// deleteOne removes a decoder only when the file lies inside the storage. link.js points to
// /opt/outside.js, so the target survives, while inside.js goes together with inside.json. A
// second delete reports not found.
TEST_F(DefinitionsStorageTest, DeleteOneLeavesADecoderOutsideTheStorageAlone) {
    writeDefinition(DEFAULT_DIR, "lora/acme/inside", definitionJson("inside.js"), "inside.js");
    writeBoardFile("/opt/outside.js", "function decode() {}\n");
    ASSERT_EQ(0, ::symlink(NRV::Paths::map("/opt/outside.js").c_str(), (root + "/lora/acme/link.js").c_str()));
    writeDefinition(DEFAULT_DIR, "lora/acme/linked", definitionJson("link.js"));

    EXPECT_TRUE(storage.deleteOne("lora/acme/linked", nullptr));
    EXPECT_FALSE(exists(std::string(DEFAULT_DIR) + "/lora/acme/linked.json"));
    EXPECT_TRUE(exists("/opt/outside.js"));

    EXPECT_TRUE(storage.deleteOne("lora/acme/inside", nullptr));
    EXPECT_FALSE(exists(std::string(DEFAULT_DIR) + "/lora/acme/inside.json"));
    EXPECT_FALSE(exists(std::string(DEFAULT_DIR) + "/lora/acme/inside.js"));

    std::string error;
    EXPECT_FALSE(storage.deleteOne("lora/acme/inside", &error));
    EXPECT_EQ("Sensor definition [lora/acme/inside] not found.", error);
}

// A missing path counts as removed. A directory is refused and its contents stay.
TEST_F(DefinitionsStorageTest, RmFileRemovesOnlyRegularFiles) {
    writeBoardFile("/tmp/rm/file", "x");
    writeBoardFile("/tmp/rm/dir/kept", "x");
    EXPECT_TRUE(FsNode::rmFile(NRV::Paths::map("/tmp/rm/missing")));
    EXPECT_FALSE(FsNode::rmFile(NRV::Paths::map("/tmp/rm/dir")));
    EXPECT_TRUE(exists("/tmp/rm/dir/kept"));
    EXPECT_TRUE(FsNode::rmFile(NRV::Paths::map("/tmp/rm/file")));
    EXPECT_FALSE(exists("/tmp/rm/file"));
}

// The quote and the space in "it's a dir" must stay part of one path. "/tmp/it's/keep" shares the
// part before the space and must survive, while the odd directory is emptied and remains a
// directory.
TEST_F(DefinitionsStorageTest, CleaningADirectoryWithShellCharactersInItsNameStaysInside) {
    const std::string odd = NRV::Paths::map("/tmp/it's a dir");
    writeBoardFile("/tmp/it's a dir/old", "x");
    writeBoardFile("/tmp/it's/keep", "x");
    EXPECT_TRUE(FsNode::ensureCleanDir(odd));
    EXPECT_EQ(FsNode::MODE_DIR, FsNode(odd).getMode());
    EXPECT_FALSE(exists("/tmp/it's a dir/old"));
    EXPECT_TRUE(exists("/tmp/it's/keep"));
}

// Importing copies the decoder beside the JSON under the name "<model>-decoder" and rewrites the
// decoder member to match, so th1.js becomes th1-decoder.
TEST_F(DefinitionsStorageTest, ImportWritesTheDefinitionAndItsRenamedDecoder) {
    writeDefinition(SOURCE_DIR, "lora/acme/th1", definitionJson("th1.js"), "th1.js");
    DefinitionSpec spec;
    ASSERT_TRUE(DefinitionsStorage(SOURCE_DIR).getSpec("lora/acme/th1", &spec, nullptr));

    std::string error;
    EXPECT_TRUE(storage.importSpec("lora/acme/th1", spec, &error)) << error;
    Json::Value written;
    std::istringstream stream(readBoardFile(std::string(DEFAULT_DIR) + "/lora/acme/th1.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &written, nullptr));
    EXPECT_EQ("th1-decoder", written["decoder"].asString());
    EXPECT_EQ("C", written["properties"]["temperature"]["unit"].asString());
    EXPECT_EQ("function decode() {}\n", readBoardFile(std::string(DEFAULT_DIR) + "/lora/acme/th1-decoder"));

    // Without a decoder the member goes.
    EXPECT_TRUE(storage.importSpec("lora/acme/th2", DefinitionSpec(written, ""), &error)) << error;
    EXPECT_EQ(std::string::npos, readBoardFile(std::string(DEFAULT_DIR) + "/lora/acme/th2.json").find("decoder"));
}

// Names that are not three parts, or that climb out with "..", are refused with the copying error,
// and nothing lands outside the storage.
TEST_F(DefinitionsStorageTest, ImportRefusesNamesOutsideTheLayout) {
    const DefinitionSpec spec(Json::Value(Json::objectValue), "");
    std::string error;
    EXPECT_FALSE(storage.importSpec("lora/th1", spec, &error));
    EXPECT_EQ("File copying error while importing [lora/th1] definition.", error);
    EXPECT_FALSE(storage.importSpec("lora/../../../escaped/th1", spec, &error));
    EXPECT_EQ("File copying error while importing [lora/../../../escaped/th1] definition.", error);
    EXPECT_FALSE(exists("/etc/escaped/th1.json"));
}
