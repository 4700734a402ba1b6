#include "Lora/JoinRequestFilter.h"

#include <mutex>

#include "ConfigValues.h"

namespace {

std::mutex policyMutex;
std::shared_ptr<const Json::Value> currentPolicy;

}  // namespace

std::shared_ptr<const Json::Value> joinRequestFilterPolicy() {
    {
        std::lock_guard<std::mutex> guard(policyMutex);
        if (currentPolicy) return currentPolicy;
    }
    // The configuration lives for the whole process and is not replaced
    // while it runs: it is lent out, not copied for every join.
    const Json::Value* configured = ConfigValues::topMember("trafficManager");
    return std::shared_ptr<const Json::Value>(std::shared_ptr<const Json::Value>(),
                                              configured != nullptr ? configured : &Json::Value::nullSingleton());
}

void setJoinRequestFilterPolicy(const Json::Value& policy) {
    auto copy = std::make_shared<const Json::Value>(policy);
    std::lock_guard<std::mutex> guard(policyMutex);
    currentPolicy = std::move(copy);
}

void resetJoinRequestFilterPolicy() {
    std::lock_guard<std::mutex> guard(policyMutex);
    currentPolicy.reset();
}
