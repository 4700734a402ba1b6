/*
 * Gives the configuration constants their values and copies them into every new Conf. A setter
 * changes only the instance it is called on, and each getter returns that instance's current
 * value. DatabaseBase's constructor reads the static constants directly, not a Conf instance, so a
 * changed instance reaches a database client only through its setup().
 */
#include <plantlink/Conf.h>

#include <utility>

namespace NRV {
namespace SCADA {

const std::string Conf::DFN_DATABASE_SOCKET = "/var/run/redis/redis-server.sock";
// The two integral constants are initialised in the class; these definitions give them storage, so
// code that binds them to a reference or takes their address still links.
const uint8_t Conf::DFN_DATABASE_NUMBER;
const uint32_t Conf::DFN_DATABASE_KEY_TTL;
const std::string Conf::DFN_STORAGE_DEFAULT_DIR = "/etc/scada/sensors";
const std::string Conf::DFN_STORAGE_CUSTOM_DIR = "/var/config/scada/sensors";
const std::string Conf::DFN_STORAGE_STAGING_DIR = "/var/run/scada/sensors/staging";
const std::string Conf::SENSOR_MAP_FILE = "/var/config/scada/sensors_map.json";

// Each instance starts from the constants; changing an instance never changes the constants.
Conf::Conf()
    : m_databaseSocket(DFN_DATABASE_SOCKET),
      m_databaseNumber(DFN_DATABASE_NUMBER),
      m_databaseKeyTtl(DFN_DATABASE_KEY_TTL),
      m_defaultDir(DFN_STORAGE_DEFAULT_DIR),
      m_customDir(DFN_STORAGE_CUSTOM_DIR),
      m_stagingDir(DFN_STORAGE_STAGING_DIR),
      m_sensorMapFile(SENSOR_MAP_FILE) {}

void Conf::setDfnDatabaseSocket(const std::string socket) { m_databaseSocket = socket; }
void Conf::setDfnDatabaseNumber(uint8_t number) { m_databaseNumber = number; }
void Conf::setDfnDatabaseKeyTtl(uint32_t seconds) { m_databaseKeyTtl = seconds; }
void Conf::setDfnDefaultDir(const std::string dir) { m_defaultDir = dir; }
void Conf::setDfnCustomDir(const std::string dir) { m_customDir = dir; }
void Conf::setDfnStagingDir(const std::string dir) { m_stagingDir = dir; }
void Conf::setSensorMapFile(std::string file) { m_sensorMapFile = std::move(file); }

const std::string& Conf::getDfnDatabaseSocket() const { return m_databaseSocket; }
uint8_t Conf::getDfnDatabaseNumber() const { return m_databaseNumber; }
uint32_t Conf::getDfnDatabaseKeyTtl() const { return m_databaseKeyTtl; }
const std::string& Conf::getDfnDefaultDir() const { return m_defaultDir; }
const std::string& Conf::getDfnCustomDir() const { return m_customDir; }
const std::string& Conf::getDfnStagingDir() const { return m_stagingDir; }
const std::string& Conf::getSensorMapFile() const { return m_sensorMapFile; }

}  // namespace SCADA
}  // namespace NRV
