/*
 * Serves GET with the live device list from the board's Bluetooth list library, parsed from its
 * text answer into JSON, and keeps a separate cached list that a publisher replaces through
 * update. The cache is guarded by a heap lock because update and getDevices can be called from
 * different threads. GET never touches the cache, and update never touches the response.
 */
#include "controllers/radio/BtDevicesController.h"

#include <memory>
#include <sstream>

#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>
#include <nrv/btlist/BtList.h>
#include <nrv/DefaultJson.h>

namespace NRV {
namespace GWX {

namespace {

const char* const LIST_FAILED = "Fail to retrieve list of available devices";
const char* const PARSE_FAILED = "Fail to parse list of available devices";

}  // namespace

BtDevicesController::BtDevicesController()
    : Controller(Builder("btDevices", "btDevice").build()), m_devices(Json::arrayValue), m_lock(new Lock()) {}

BtDevicesController::~BtDevicesController() = default;

bool BtDevicesController::doGet(const std::string&, const Json::Value&) {
    std::string text;
    // A nonzero status means no list at all: the answer is a 500 error with an empty array as its
    // result.
    if (bt_get_list_available(text) != 0) {
        NRV_LOG_ERROR("[BTDEVICES] %s", LIST_FAILED);
        response.setError(LIST_FAILED, 500);
        response.setResult(Json::Value(Json::arrayValue));
        return false;
    }
    NRV_LOG_DEBUG("[BTDEVICES] Plain text. List of available devices: %s", NRV::Text::forLog(text).c_str());
    Json::Value devices;
    std::string parseError;
    if (!NRV::parseJson(text, devices, parseError)) {
        NRV_LOG_ERROR("[BTDEVICES] Fail to parse list of available devices: %s", parseError.c_str());
        response.setError(PARSE_FAILED, 500);
        return false;
    }
    // The compact dump is built only when debug output would print, so its cost is skipped
    // otherwise.
    if (Logger::isPrintable(Logger::DEBUG_LEVEL)) {
        NRV_LOG_DEBUG("[BTDEVICES] List of available devices: %s",
                      NRV::Text::forLog(NRV::compactJson(devices)).c_str());
    }
    response.setSuccess();
    response.setResult(devices);
    return true;
}

void BtDevicesController::update(const Json::Value& devices) {
    NRV_LOG_DEBUG("Updating Bluetooth devices available");
    // Copies the whole list under the lock, so a reader in getDevices sees either the old list or
    // the new one.
    LockGuard guard(*m_lock);
    m_devices = devices;
}

Json::Value BtDevicesController::getDevices() const {
    LockGuard guard(*m_lock);
    return m_devices;
}

}  // namespace GWX
}  // namespace NRV
