#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "BusProcessor.h"
#include "LoRaWANDecoder.h"
#include "LogCapture.h"
#include "RecordingBus.h"
#include "SensorFixture.h"

using NRV::Testing::LogCapture;

namespace {

const char* const DECODER_EUI = "00-80-00-00-00-00-ab-cd";
const char* const OTHER_EUI = "00-80-00-00-00-00-ab-ce";

BusMessage uplink(const std::string& eui, const std::string& data, int port = 5) {
    BusMessage message(UplinkReceived, BUS_SUBSYSTEM_LORAWAN, eui);
    message.document.Parse((R"({"deveui":")" + eui + R"(","data":")" + data + R"(","port":)" + std::to_string(port) +
                            R"(,"rssi":-40,"lsnr":7.5,"fcnt":3})")
                               .c_str());
    return message;
}

std::string compact(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

class LoRaWANDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        layOutSensors({{DECODER_EUI, "echo", "function decodeUplink(port, bytes) { return { port: port, b: [bytes[0], bytes[1], bytes[2]] }; }"},
                       {OTHER_EUI, "answer", "function decodeUplink(port, bytes) { return 42; }"}});
        ASSERT_TRUE(m_map.Load());
    }

    std::string consumeLogged(BusMessage message) {
        LogCapture log;
        m_decoder.consume(message);
        NRV::Logger::flush();
        return log.text();
    }

    NRV::SCADA::SensorMap m_map;
    RecordingBus m_bus;
    LoRaWANDecoder m_decoder{&m_map, &m_bus};
};

TEST_F(LoRaWANDecoderTest, AppendsTheDecodedResultLast) {
    BusMessage message = uplink(DECODER_EUI, "AQID");
    // Stale member of that name: the decoder's result replaces it.
    message.document.AddMember("uplinkDecoded", "stale", message.document.GetAllocator());
    m_decoder.consume(message);
    const auto pushed = m_bus.messages();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].type, UplinkDecoded);
    EXPECT_EQ(pushed[0].subSystem, BUS_SUBSYSTEM_LORAWAN);
    EXPECT_EQ(pushed[0].id, DECODER_EUI);
    EXPECT_EQ(compact(pushed[0].document),
              std::string(R"({"deveui":")") + DECODER_EUI +
                  R"(","data":"AQID","port":5,"rssi":-40,"lsnr":7.5,"fcnt":3,"uplinkDecoded":{"port":5,"b":[1,2,3]}})");
}

// Notes where the text of each record's "data" lies.
struct DataAddress : IBusConsumer {
    void consume(BusMessage& message) override { addresses.push_back(message.document["data"].GetString()); }
    std::vector<const char*> addresses;
};

// An event may be as long as the intake takes: the record is the event's
// own document passed on through the bus, never a copy of it.
TEST_F(LoRaWANDecoderTest, PassesTheEventOnWithoutCopyingIt) {
    BusProcessor bus;
    LoRaWANDecoder decoder(&m_map, &bus);
    DataAddress record;
    bus.addConsumer(UplinkReceived, &decoder);
    bus.addConsumer(UplinkDecoded, &record);
    // Long enough to lie in the document's pool rather than in its value.
    BusMessage message = uplink(DECODER_EUI, "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcY");
    const char* const data = message.document["data"].GetString();
    bus.push(std::move(message));
    bus.process();  // decoded
    bus.process();  // the record
    EXPECT_EQ(record.addresses, std::vector<const char*>{data});
}

TEST_F(LoRaWANDecoderTest, DropsWhatCannotBeDecoded) {
    struct Case {
        const char* name;
        BusMessage message;
        std::string logged;
    };
    BusMessage wrongType = uplink(DECODER_EUI, "AQID");
    wrongType.type = UplinkDecoded;
    BusMessage wrongSubSystem = uplink(DECODER_EUI, "AQID");
    wrongSubSystem.subSystem = 1;
    const Case cases[] = {
        {"bad base64", uplink(DECODER_EUI, "!!!!"), "[SENSORWEAVE] Wrong base64 decoding [!!!!]"},
        {"empty data", uplink(DECODER_EUI, ""), "[SENSORWEAVE] Wrong base64 decoding []"},
        {"unmanaged", uplink("00-00-00-00-00-00-00-01", "AQID"),
         "[SENSORWEAVE] Decoder not found [lora@00-00-00-00-00-00-00-01]"},
        {"result 42", uplink(OTHER_EUI, "AQID"), "failed to compose json out of decoding result"},
        {"wrong type", wrongType, "[SENSORWEAVE] Wrong message type"},
        {"wrong subsystem", wrongSubSystem, "[SENSORWEAVE] Wrong message type"},
    };
    for (const auto& c : cases) {
        const std::string text = consumeLogged(c.message);
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << " in\n" << text;
        EXPECT_EQ(m_bus.size(), 0u) << c.name;
    }
    const std::string text = consumeLogged(uplink(OTHER_EUI, "AQID"));
    EXPECT_NE(text.find("[SENSORWEAVE] Wrong uplinkDecoder "), std::string::npos) << text;
    EXPECT_EQ(m_decoder.uplinkDecoder().stackDepth(), 0);
}

// A bus that notes when each message was pushed to it.
class TimedBus : public IBus {
public:
    struct Entry {
        std::string id;
        std::chrono::steady_clock::time_point at;
    };
    void push(BusMessage message) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back({message.id, std::chrono::steady_clock::now()});
    }
    void addConsumer(int32_t, IBusConsumer*) override {}
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }

private:
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// A decoder that spends its time in the engine's built-ins holds the bus
// for its time limit and no longer: the other device's uplink, queued at
// the same moment, is decoded right after. The heap cap is set high enough
// that only the time limit can end the bad run soon.
TEST(LoRaWANDecoderLimitTest, SlowDecoderHoldsUpOtherDevicesOnlyUntilItsLimit) {
    layOutSensors({{DECODER_EUI, "stuck", "function decodeUplink(p, b) { var a = []; for (;;) a.push(new Array(65536).join('x') + a.length); }"},
                   {OTHER_EUI, "quick", "function decodeUplink(p, b) { return { n: b.length }; }"}});
    NRV::SCADA::SensorMap map;
    ASSERT_TRUE(map.Load());
    const auto limit = std::chrono::milliseconds(500);
    // Far above any delay of a loaded machine, far below the minute the
    // bad decoder would run to fill its heap.
    const auto slack = std::chrono::seconds(10);
    TimedBus decoded;
    LoRaWANDecoder decoder(&map, &decoded, static_cast<uint32_t>(limit.count()), 256 * 1024 * 1024);
    BusProcessor intake;
    intake.addConsumer(UplinkReceived, &decoder);
    intake.push(uplink(DECODER_EUI, "AQID"));
    intake.push(uplink(OTHER_EUI, "AQID"));

    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    intake.process();
    NRV::Logger::flush();
    const auto pushed = decoded.entries();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].id, OTHER_EUI);
    EXPECT_GE(pushed[0].at - start, limit);
    EXPECT_LT(pushed[0].at - start, limit + slack);
    EXPECT_NE(log.text().find("stopped at its time limit of 500 ms"), std::string::npos) << log.text();
}

}  // namespace
