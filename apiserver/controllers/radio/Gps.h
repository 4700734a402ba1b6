#pragma once
// The GPS settings (object collection "gps"): the client that forwards NMEA
// data to a remote host, the server that local clients connect to, the NMEA
// sentence output, and the last known coordinates that the position thread
// fills in.
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class System;

class Gps : public Model {
public:
    // The stored collection.
    Gps();
    // The given data instead of the stored collection.
    explicit Gps(const Json::Value& data);
    ~Gps() override;
    using Model::operator=;

    // "u-blox", "venus" or "unknown": decided on first use from the device
    // record and kept for the life of the process.
    static const std::string& getChipType();
    // The same decision without the memory, for one device record.
    static std::string detectChip(const System& system);

protected:
    bool doValidate() override;

private:
    bool validateClient(const Json::Value& client);
    bool validateNmea(const Json::Value& nmea);
    bool validateServer(const Json::Value& server);
    bool validateCoordinates(const Json::Value& coordinates);
    // Appends "[nmea][<member>" and `text` to the error (code 400); false.
    bool complainAboutNmea(const std::string& member, const std::string& text);
};

}  // namespace GWX
}  // namespace NRV
