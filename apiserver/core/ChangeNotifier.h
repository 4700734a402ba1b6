#pragma once
// The audit hook of configuration changes: a gateway controller calls it
// after every successful add, edit or remove. This class does nothing; the
// partner edition's notifier turns each change into a security event.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// One change as the controller received it. Built on the caller's stack;
// notifiers must not keep it.
struct ConfigChange {
    ConfigChange(const std::string& path, const Json::Value& data, const Json::Value& request)
        : path(path), data(data), request(request) {}

    // The controller's name and the keys and indexes below it, "/"-separated.
    std::string path;
    // What was added or written; null for a remove.
    Json::Value data;
    // The whole request; its "session" names the caller.
    Json::Value request;
};

class ChangeNotifier {
public:
    virtual ~ChangeNotifier() = default;
    virtual void notifyAdded(const std::string& controllerName, const ConfigChange& change);
    // Old and new value: the stored content at the change's path before and
    // after (the new value is null for array models).
    virtual void notifyRemoved(const std::string& controllerName, const ConfigChange& change,
                               const Json::Value& oldValue, const Json::Value& newValue);
    virtual void notifyEdited(const std::string& controllerName, const ConfigChange& change,
                              const Json::Value& oldValue, const Json::Value& newValue);
};

}  // namespace GWX
}  // namespace NRV
