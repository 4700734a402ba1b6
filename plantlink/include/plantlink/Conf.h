#pragma once
// Process-wide settings of the sensor library: where the key-value server
// listens, which database and expiry it uses, where sensor definitions and
// the sensor map live. Board paths; the library maps them into NRV_ROOT when
// it opens them.
#include <cstdint>
#include <string>

namespace NRV {
namespace SCADA {

class Conf {
public:
    static const std::string DFN_DATABASE_SOCKET;
    static const uint8_t DFN_DATABASE_NUMBER = 2;
    static const uint32_t DFN_DATABASE_KEY_TTL = 129600;  // 36 hours
    static const std::string DFN_STORAGE_DEFAULT_DIR;
    static const std::string DFN_STORAGE_CUSTOM_DIR;
    static const std::string DFN_STORAGE_STAGING_DIR;
    static const std::string SENSOR_MAP_FILE;

    // Starts from the constants above.
    Conf();

    void setDfnDatabaseSocket(const std::string socket);
    void setDfnDatabaseNumber(uint8_t number);
    void setDfnDatabaseKeyTtl(uint32_t seconds);
    void setDfnDefaultDir(const std::string dir);
    void setDfnCustomDir(const std::string dir);
    void setDfnStagingDir(const std::string dir);
    void setSensorMapFile(std::string file);

    const std::string& getDfnDatabaseSocket() const;
    uint8_t getDfnDatabaseNumber() const;
    uint32_t getDfnDatabaseKeyTtl() const;
    const std::string& getDfnDefaultDir() const;
    const std::string& getDfnCustomDir() const;
    const std::string& getDfnStagingDir() const;
    const std::string& getSensorMapFile() const;

private:
    std::string m_databaseSocket;
    uint8_t m_databaseNumber;
    uint32_t m_databaseKeyTtl;
    std::string m_defaultDir;
    std::string m_customDir;
    std::string m_stagingDir;
    std::string m_sensorMapFile;
};

}  // namespace SCADA
}  // namespace NRV
