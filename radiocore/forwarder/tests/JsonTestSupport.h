/*
 * Turns JsonCpp values into the compact text a packet forwarder sends, and pushes that text
 * through ReceivePushData as though it came from the gateway at loopback port 1700. Tests start
 * from the packetV1 or packetV2 fixture and change single members. rxpkBody wraps the packets in
 * an "rxpk" array, and receive passes the body on with the current monotonic time.
 */
#pragma once
// Building PUSH_DATA bodies for the tests.
#include <json/json.h>
#include <rapidjson/document.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Forwarder/PushData.h"
#include "ForwarderTestSupport.h"
#include "Util/Clock.h"

namespace ForwarderTest {

inline Json::Value parseJson(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // Parse errors are discarded, so the fixture literals must be valid JSON. Tests that need
    // malformed bodies pass raw strings to receive instead.
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

inline std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole document on one line with no added whitespace.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// A good JSON version 1 packet: 3 payload bytes 01 02 03 on channel 2.
inline Json::Value packetV1() {
    return parseJson(R"({"time":"2024-03-05T10:20:30.250000Z","tmst":3512348611,"tmms":1394283630123,)"
                     R"("chan":2,"rfch":1,"freq":868.3,"stat":1,"modu":"LORA","datr":"SF7BW125",)"
                     R"("codr":"4/5","lsnr":9.5,"rssi":-35,"size":3,"data":"AQID"})");
}

// A good JSON version 2 packet with two antennas, the second one stronger.
inline Json::Value packetV2() {
    return parseJson(R"({"jver":2,"tmst":1000,"stat":1,"size":3,"modu":"LORA","freq":868.5,"datr":"SF9BW125",)"
                     R"("codr":"4/5","data":"AQID","brd":1,"aesk":0,"rsig":[)"
                     R"({"ant":0,"chan":3,"lsnr":2.5,"rssic":-110,"rssis":-112,"ftstat":101,"ftime":77},)"
                     R"({"ant":1,"chan":5,"lsnr":7.25,"rssic":-105,"foff":-120}]})");
}

inline std::string rxpkBody(const std::vector<Json::Value>& packets) {
    Json::Value body(Json::objectValue);
    body["rxpk"] = Json::Value(Json::arrayValue);
    for (const Json::Value& packet : packets) body["rxpk"].append(packet);
    return compact(body);
}

// The EUI defaults to the listed test gateway; the reserved-EUI test passes 0 and all ones here.
inline void receive(const std::string& body, uint64_t eui = GATEWAY_EUI) {
    ReceivePushData(body, loopback(1700), eui, monotonicMs());
}

}  // namespace ForwarderTest
