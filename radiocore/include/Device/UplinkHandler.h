#pragma once
// The handling of one data uplink of a listed device: counter and MIC,
// statistics, MAC commands, receive windows, the packet record, the "up"
// event and the reports that leave the process.
#include <memory>

class Device;

namespace Lora {
class ReceivedFrame;
}

// Called with the device's transmit lock held. Exceptions of the database
// layer pass through.
void handleDataUplink(const std::shared_ptr<Device>& device, Lora::ReceivedFrame& frame);
