#pragma once
// Entry point "eventlog": the event log settings (model "eventlog") through
// the default steps, and the event log itself, read from the system logger's
// ring file (see EventLogRing):
//   GET eventlog/events?from=&limit=   a page of records, newest first
//   GET eventlog/stats                 counts by severity, acknowledgement, age
//   GET eventlog/downloadcsvevents     the records as /tmp/events.csv (307)
//   PUT eventlog/events                [{"id", "ack"}, ...] sets the flags
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {

class EventLogRing;

namespace GWX {

class EventlogController : public Controller {
public:
    EventlogController();

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

private:
    bool getEvents(const Json::Value& request);
    bool getEventStats();
    bool downloadCsvEvents();
    bool acknowledgeEvents(const Json::Value& data);

    // Opens the ring file and checks it; false answers 404.
    bool openRing(EventLogRing& ring, bool writable);
    // 404 "events file is NULL"; false.
    bool failNoEvents();
};

}  // namespace GWX
}  // namespace NRV
