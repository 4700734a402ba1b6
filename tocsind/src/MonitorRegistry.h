#pragma once
// Which monitors exist and in which order they start: a table built once
// from the loaded configuration. The registry owns the monitors for the
// life of the process.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Monitor.h"

class AlertConfig;
class AlertServer;

class MonitorRegistry {
public:
    using Factory = std::function<std::unique_ptr<Monitor>(AlertServer&)>;
    struct Entry {
        std::string name;  // the monitor class, for logs and tests
        bool enabled;
        Factory factory;
    };

    static MonitorRegistry& instance();

    // The factory table for `config`: fifteen entries in the standard
    // edition, six in the partner edition.
    static std::vector<Entry> buildTable(const AlertConfig& config);

    // Creates the enabled monitors in table order, then initialises them in
    // creation order; false at the first monitor whose init fails.
    bool init(AlertServer& server);
    // The same with a given table (tests).
    bool init(AlertServer& server, const std::vector<Entry>& table);

    // Drops every monitor (tests).
    void resetForTest() {
        monitors_.clear();
        names_.clear();
    }

    const std::vector<std::unique_ptr<Monitor>>& monitors() const { return monitors_; }
    // The names of the monitors created, in order.
    const std::vector<std::string>& monitorNames() const { return names_; }

private:
    MonitorRegistry() = default;

    std::vector<std::unique_ptr<Monitor>> monitors_;
    std::vector<std::string> names_;
};
