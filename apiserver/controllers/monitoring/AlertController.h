#pragma once
// Entry point "alert": the alert settings (one record or recipient group per
// PUT, see RecipientGroupController), their migration, and the alert history
// that the alert daemon appends to (GET alert/history lists it, DELETE
// empties it).
#include <string>

#include <json/json.h>

#include "controllers/monitoring/RecipientGroupController.h"

namespace NRV {
namespace GWX {

class AlertController : public RecipientGroupController {
public:
    AlertController();
    ~AlertController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // Appends the complete records of the history file to `records`, their
    // dates as the web page shows them.
    static void readHistory(Json::Value& records);
    // Empties the history file (it stays in place for the daemon).
    static void clearHistory();

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool checkRecord(const Json::Value& record, std::string& message) override;
    void onRecordSaved(const Json::Value& record) override;

private:
    // Merges the delta's array `member` into the model's element by element.
    void mergeArray(Json::Value& model, const Json::Value& delta, const std::string& member);
};

}  // namespace GWX
}  // namespace NRV
