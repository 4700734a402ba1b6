#pragma once
// The start and end of the API server: options, logger, the start-up
// sequence that brings the session handler, the controllers and the
// configuration up, the optional listen socket, the request loop and the
// shut-down. One object per process.
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace API {
class ControllerFactoryInterface;
}  // namespace API

namespace GWX {

struct ApplicationOptions;

class Application {
public:
    // Identity of the server in the system log.
    static const char* const SYSLOG_IDENTITY;

    // Created on first use, never destroyed.
    static Application& instance();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void setVersion(const std::string& version) { m_version = version; }
    std::string getApiVersion() const { return m_version; }
    // The factory that start-up creates the controllers with (not owned);
    // set before initialize().
    void setControllerFactory(API::ControllerFactoryInterface* factory) { m_controllerFactory = factory; }

    // Options, logger and banner; exits with status 0 after -h or -v.
    bool parseOptions(int argc, char* argv[]);
    void printUsage(const std::string& programName) const;
    void printBanner(const std::vector<std::string>& lines) const;

    // The start-up sequence; true when the configuration was loaded.
    bool initialize();
    // Opens the FastCGI listen socket and puts it on standard input.
    bool openSocket();
    bool loadDeviceInfo();
    // Loads the configuration, merges the device information into it and
    // hands the access settings to the session handler.
    bool loadDatabase();
    bool reloadDatabase() { return loadDatabase(); }
    void run();
    void shutdown();

    const std::string& getDeviceInfoPath() const { return m_deviceInfoPath; }
    const std::string& getListenPath() const { return m_listenPath; }
    const Json::Value& getDeviceInfo() const { return m_deviceInfo; }

private:
    Application();
    void setUpLogger(const ApplicationOptions& options) const;

    std::string m_version;
    std::string m_deviceInfoPath;
    std::string m_listenPath;
    Json::Value m_deviceInfo;
    API::ControllerFactoryInterface* m_controllerFactory;
};

}  // namespace GWX
}  // namespace NRV
