#pragma once
// Reading and checking of one downlink request, before anything is stored.
//
// A request is a JSON object:
//   "data"         Base64 text of the payload (required; at most 242 bytes)
//   "data_size"    whole number >= 0: room for the decoded payload; without
//                  it the whole payload is taken
//   "port"         0 to 255, as a whole number or a decimal text (default 1)
//   "ack"          true or false (default false)
//   "ack_retries"  0 to 255 (default 8)
//   "rx_wnd"       whole number: 1 only RX1, 2 only RX2, else either window
//   "id"           whole number; replaced by the stored row's id
//   "priority"     whole number, kept with the stored row
//   "deveui"       EUI text of the device
// Other members are carried along untouched. A member of another type is
// refused, never read as its default.
#include <json/json.h>

#include <cstddef>
#include <string>

#include "Lora/Frame.h"

struct DownlinkRequestReading {
    // Why the request is refused; empty when it is accepted.
    std::string refusal;
    // The request as given, completed when accepted: "data_size" is the
    // number of bytes decoded and a text "port" has become a number. Null
    // when the text held no JSON object.
    Json::Value request;
    // The downlink asked for: payload, port, confirmed flag, retry maximum
    // and receive window. Only meaningful when accepted.
    Lora::FrameApplicationData downlink;

    bool accepted() const { return refusal.empty(); }
};

// Reads the payload of a "down" message: the whole text must be one JSON
// object with "data" (nothing may follow it), and the Base64 of "data" is
// decoded whole, whatever "data_size" says.
DownlinkRequestReading readDownlinkRequest(const char* text, std::size_t size);

// Checks a request already in JSON form (the console's and the relay's, and
// the one above).
DownlinkRequestReading checkDownlinkRequest(Json::Value request);
