#include "Lora/MqttQueuedMessage.h"

std::string MqttQueuedMessage::topic() const {
    if (prefix.empty()) return "lora/" + event;
    return "lora/" + prefix + "/" + event;
}
