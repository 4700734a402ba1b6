// Records written straight from their fields must match, byte for byte, what
// jsoncpp prints for the same rows: the list and the show answers are read
// by tools that compare texts.
#include <gtest/gtest.h>
#include <json/json.h>

#include <climits>
#include <string>

#include "Database/DatabaseRows.h"
#include "Database/JsonText.h"
#include "ListOutput.h"
#include "RecordText.h"

namespace {

// Builds a device row with most fields set to non-default values; device_profile_id is left unset.
// Each case starts from this row and changes one kind of field.
DeviceRow plainDevice() {
    DeviceRow row;
    row.id = 12;
    row.device_eui = Lora::EUI("0011223300000007");
    row.serial_number = "SN100007";
    row.product_id = "water-meter";
    row.hardware_version = "1.2";
    row.firmware_version = "3.4.5";
    row.name = "meter-7";
    row.tags = "north,basement";
    row.device_profile_updated_at = "2024-01-02 03:04:05";
    row.network_profile_id.setValue(1);
    row.network_profile_updated_at = "2024-01-02 03:04:05";
    row.device_class = "C";
    row.rejoin_count = 3;
    row.created_at = "2024-01-02 03:04:05";
    row.last_seen = "2024-05-06 07:08:09";
    row.last_nonce = 513;
    row.last_app_nonce = 70000;
    return row;
}

// For each case, the row's own jsonText must equal the text jsoncpp prints from row.toJson(). This
// is checked through both recordText with the list indent and jsonToString with a tab indent.
TEST(RecordTextTest, deviceTextMatchesJsoncppForEveryKindOfField) {
    const struct {
        const char* what;
        void (*change)(DeviceRow&);
    } cases[] = {
        {"plain", [](DeviceRow&) {}},
        {"default row", [](DeviceRow& row) { row = DeviceRow(); }},
        {"empty texts", [](DeviceRow& row) {
             // Empty strings must print as "" in both writers.
             row.name.clear();
             row.tags.clear();
             row.last_seen.clear();
         }},
        {"both profile ids set, one negative", [](DeviceRow& row) {
             // A negative set ID and INT32_MAX test signed printing at its limits.
             row.device_profile_id.setValue(-5);
             row.network_profile_id.setValue(INT32_MAX);
         }},
        {"no profile ids", [](DeviceRow& row) { row.network_profile_id = Nullable<int32_t>(); }},
        {"extreme numbers", [](DeviceRow& row) {
             // INT32_MIN is the one value whose magnitude does not fit in int32_t, so it tests the
             // sign handling.
             row.rejoin_count = INT32_MIN;
             row.last_nonce = -1;
             row.last_app_nonce = INT32_MAX;
         }},
        {"quotes, backslashes and slashes", [](DeviceRow& row) {
             // Mixes quotes, backslashes and a slash, so the escaping of each must agree with
             // jsoncpp.
             row.name = "say \"hi\" \\ to </script>";
             row.tags = "\\";
         }},
        {"control characters", [](DeviceRow& row) {
             // Covers tab, newline, carriage return, the lowest and highest C0 controls and DEL.
             row.name = "tab\there\nnew line\r\x01\x1f\x7f";
             // The length 10 keeps the embedded NUL; built from the literal alone, the string
             // would end at it.
             row.tags = std::string("nul\0inside", 10);
         }},
        {"UTF-8 and stray bytes", [](DeviceRow& row) {
             row.name = "K\xc3\xa4ltez\xc3\xa4hler \xe2\x82\xac \xf0\x9f\x98\x80";
             // These bytes are not valid UTF-8, so both writers must treat stray bytes the same
             // way.
             row.tags = "\xff\xfe";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRow row = plainDevice();
        c.change(row);
        const Json::Value json = row.toJson();
        // recordText ends with a newline that jsonText does not add, so the test appends one.
        EXPECT_EQ(recordText(json), row.jsonText(ListOutput::RECORD_INDENT) + "\n");
        EXPECT_EQ(jsonToString(json), row.jsonText("\t"));
    }
}

TEST(RecordTextTest, emptyObjectAndLoneValues) {
    std::string text;
    // A RecordText that is closed at once must print what jsoncpp prints for an empty object.
    RecordText(text, "\t").close();
    EXPECT_EQ(jsonToString(Json::Value(Json::objectValue)), text);

    text.clear();
    RecordText record(text, "  ");
    // Null, UINT64_MAX and INT64_MIN are the extremes the typed writers must print exactly as
    // jsoncpp does.
    record.null("a");
    record.unsignedInteger("b", UINT64_MAX);
    record.integer("c", INT64_MIN);
    record.close();
    Json::Value json(Json::objectValue);
    json["a"] = Json::Value(Json::nullValue);
    json["b"] = Json::UInt64(UINT64_MAX);
    json["c"] = Json::Int64(INT64_MIN);
    // The builder gets the same two-blank indentation as the RecordText, so the texts can be
    // compared byte for byte.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    EXPECT_EQ(Json::writeString(builder, json), text);
}

}  // namespace
