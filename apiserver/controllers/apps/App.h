#pragma once
// One installed application: an element of the array collection "apps",
// identified by "_id". The application tool "/sbin/app.py" does the work on
// the device; the records carry what the API asked of it.
#include <string>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

namespace AppRecord {

inline const std::string MODEL = "app";
inline const std::string COLLECTION = "apps";
inline const std::string KEY_ID = "_id";
inline const std::string KEY_NAME = "name";
inline const std::string KEY_VERSION = "version";
inline const std::string KEY_ENABLED = "enabled";
inline const std::string KEY_STATUS = "status";
inline const std::string KEY_PATH = "path";
inline const std::string KEY_OPTIONS = "options";
inline const std::string KEY_INIT = "init";
inline const std::string KEY_LOCAL = "local";

inline const std::string STATUS_INSTALLING = "INSTALLING";
inline const std::string STATUS_UPDATING = "UPDATING";
inline const std::string STATUS_READY = "READY";
inline const std::string STATUS_STARTING = "STARTING";
inline const std::string STATUS_RUNNING = "RUNNING";
inline const std::string STATUS_STOPPING = "STOPPING";
inline const std::string STATUS_REMOVING = "REMOVING";

// The built-in application: the fall-back choice, never removed.
inline const std::string DEVELOPMENT_ID = "development";

inline const std::string APP_FOLDER = "/var/config/app/";
inline const std::string INSTALL_FOLDER = "/var/config/app/install/";

}  // namespace AppRecord

class App : public Model {
public:
    App();
    ~App() override;

protected:
    // "_id", then "version": texts of at most 250 characters.
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
