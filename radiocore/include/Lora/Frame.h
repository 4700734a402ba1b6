#pragma once
// Frame buffers of the MAC layer: a whole PHYPayload, and the application
// payload of one queued downlink.
#include <string>

#include "Lora/DataRecord.h"

namespace Lora {

class Frame : public DataRecordVL<unsigned short, 255> {
public:
    Frame() = default;
    ~Frame() override = default;

    // Where the frame came from or what it is for; its producers decide.
    std::string text;
};

class FrameApplicationData : public DataRecordVL<unsigned short, 255> {
public:
    FrameApplicationData() = default;
    ~FrameApplicationData() override = default;
};

}  // namespace Lora
