// Join nonces and device address ranges in a real database.
#include <gtest/gtest.h>

#include "Database/Exception.h"
#include "nrv/Text.h"
#include "StorageTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::Rows;

// Written with dashes, while the second device in the first test is given as plain hex; both forms
// are accepted, both by Lora::EUI and by addDevice under "deveui".
const Lora::EUI NONCES_DEVICE_EUI("00-11-22-33-44-55-66-77");

class StorageNoncesTest : public StorageTest::Database {};

// Devices are numbered in the order they are added, so this EUI gets device_id 1 and
// 0011223344556688 gets 2. The second save for device 1 replaces its first, so 0x1234/7 must not
// appear. An app nonce of 4000000000 is above the signed 32-bit range and must come back
// unchanged.
TEST_F(StorageNoncesTest, EachDeviceKeepsOnlyItsLastNonces) {
    Json::Value device(Json::objectValue);
    device["deveui"] = NONCES_DEVICE_EUI.text();
    ASSERT_TRUE(database->addDevice(device));
    device["deveui"] = "0011223344556688";
    ASSERT_TRUE(database->addDevice(device));

    EXPECT_TRUE(database->saveNonce(NONCES_DEVICE_EUI, 0x1234, 7));
    EXPECT_TRUE(database->saveNonce(Lora::EUI("0011223344556688"), 1, 1));
    EXPECT_TRUE(database->saveNonce(NONCES_DEVICE_EUI, 0xfffe, 4000000000u));
    // 0xfffe reads back as 65534. Each device has exactly one row, and device 1 holds its later
    // values.
    EXPECT_EQ((Rows{{"1", "65534", "4000000000"}, {"2", "1", "1"}}),
              rows("SELECT device_id, nonce, app_nonce FROM nonces ORDER BY device_id"));
}

// saveNonce reports success even though no device carries this EUI; nothing is written for it, on
// either call.
TEST_F(StorageNoncesTest, NoncesOfAnUnknownDeviceAreNotKept) {
    EXPECT_TRUE(database->saveNonce(NONCES_DEVICE_EUI, 1, 2));
    EXPECT_TRUE(database->saveNonce(NONCES_DEVICE_EUI, 3, 4));
    EXPECT_EQ("0", value("SELECT count(*) FROM nonces"));
}

// The base fixture has no ranges table. Both adds fail, and the delete returns without throwing.
// Neither logs a text containing "SQL". The insert statement text may appear in the log at most
// once across the two adds.
TEST_F(StorageNoncesTest, RangesAreNotTouchedWithoutTheirTable) {
    LogCapture log;
    EXPECT_FALSE(database->addAddressRange(0x1000, 0x100));
    EXPECT_FALSE(database->addAddressRange(0x1000, 0x100));
    database->deleteAddressRange(0x1000);
    EXPECT_FALSE(log.contains("SQL"));
    EXPECT_GE(1u, NRV::Text::count(log.text(), "INSERT INTO ranges"));
}

class StorageRangesTest : public StorageTest::Database {
protected:
    // The base SetUp runs first so that the connection exists before the table is created. Both
    // columns are TEXT because ranges are kept as hex strings.
    void SetUp() override {
        Database::SetUp();
        execute("CREATE TABLE ranges (start TEXT, size TEXT);");
    }
    // A fresh client on each call restarts the select, so this always decodes the first stored
    // row.
    AddressRangeList::RangeRow readFirst() {
        LoraDatabase::RangeClient client(&database->connection(), AddressRangeList::RangeRow::SELECT_ALL);
        return client.readRow();
    }
};

// A second add with an existing start is refused even when its size differs. Values are written as
// eight lowercase hex digits, zero-padded, so 0x1000 becomes "00001000".
TEST_F(StorageRangesTest, RangeIsStoredAsHexTextsOncePerStart) {
    EXPECT_TRUE(database->addAddressRange(0x1000, 0x100));
    EXPECT_FALSE(database->addAddressRange(0x1000, 0x200));
    EXPECT_TRUE(database->addAddressRange(0xfe000000, 0x01000000));
    EXPECT_EQ((Rows{{"00001000", "00000100"}, {"fe000000", "01000000"}}), rows("SELECT start, size FROM ranges"));

    LoraDatabase::RangeClient client(&database->connection(), AddressRangeList::RangeRow::SELECT_ALL);
    const AddressRangeList::RangeRow first = client.readRow();
    EXPECT_EQ(0x1000u, first.start);
    EXPECT_EQ(0x100u, first.size);
    EXPECT_EQ(0xfe000000u, client.readRow().start);
    // Once the rows run out, readRow returns a row whose start is the NO_ROW marker rather than
    // throwing.
    EXPECT_EQ(AddressRangeList::RangeRow::NO_ROW, client.readRow().start);

    LogCapture log;
    // Deleting a start that has no row (0x2000) is not an error and logs nothing containing "SQL".
    database->deleteAddressRange(0x1000);
    database->deleteAddressRange(0x2000);
    EXPECT_FALSE(log.contains("SQL"));
    EXPECT_EQ((Rows{{"fe000000", "01000000"}}), rows("SELECT start, size FROM ranges"));
}

// An empty start and a non-hex size such as 'zz' each make the reader throw Exception; the UPDATE
// reuses the same single row for the second case.
TEST_F(StorageRangesTest, RangeReaderRefusesTextThatIsNotHex) {
    execute("INSERT INTO ranges VALUES ('', '00000100');");
    EXPECT_THROW(readFirst(), Exception);
    execute("UPDATE ranges SET start = '00001000', size = 'zz';");
    EXPECT_THROW(readFirst(), Exception);
}

}  // namespace
