#include "Lora/MqttQueuedMessage.h"

namespace {

const char TOPIC_ROOT[] = "lora/";

}  // namespace

std::string mqttEventTopic(const std::string& prefix, const std::string& event) {
    // One allocation of the exact size: this runs for every event.
    std::string topic;
    topic.reserve(sizeof TOPIC_ROOT - 1 + prefix.size() + 1 + event.size());
    topic.append(TOPIC_ROOT, sizeof TOPIC_ROOT - 1);
    if (!prefix.empty()) topic.append(prefix).push_back('/');
    topic.append(event);
    return topic;
}
