/*
 * Implements Model's core: the constructor copies the data into the model's own JSON value, entry
 * points forward to the virtual operations, and save and destroy address the collection in the
 * write database, through a GUID query for array collections and the whole collection otherwise.
 * Version and timestamp helpers handle reserved data members.
 */
#include "core/Model.h"

#include <ctime>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/JsonNumbers.h"
#include "core/JsonPath.h"

namespace NRV {
namespace API {

Model::Model(bool arrayCollection, const std::string& name, const std::string& collection,
             const std::string& guidKey, const Json::Value& data, bool strict)
    : Json::Value(data),
      arrayCollection(arrayCollection),
      name(name),
      collection(collection),
      guidKey(guidKey),
      strict(strict) {}

Model::~Model() = default;

bool Model::setData(const Json::Value& value) { return update(collection, value); }

bool Model::applyUpdate(const std::string& path, const Json::Value& value) { return update(path, value); }

// The data is written only after doValidate succeeds.
bool Model::validateAndSave() { return doValidate() && save(); }

bool Model::applyDestroy() { return destroy(); }

bool Model::isValid() { return doValidate(); }

bool Model::generateLegacyConfigs() { return doGenerateLegacyConfigs(); }

bool Model::doGenerateLegacyConfigs() { return true; }

unsigned Model::getVersion() const {
    const Json::Value* version = findMember(*this, VERSION_KEY);
    if (version == nullptr) return 1;
    int64_t number = 0;
    // A whole number from 0 to UINT32_MAX is returned as stored; fractions, negatives and booleans
    // fall through and end as 1.
    if (integralValueIn(*version, 0, UINT32_MAX, number)) return static_cast<unsigned>(number);
    int32_t parsed = 0;
    if (!version->isString() || !Text::parse(parsed, version->asString())) return 1;
    // Text is parsed as a signed 32-bit integer and raised to at least 1: "3" gives 3, "0" and
    // "-2" give 1.
    return parsed < 1 ? 1 : static_cast<unsigned>(parsed);
}

void Model::setVersion(unsigned version) {
    if (!isObject() && !isNull()) {
        NRV_LOG_WARNING("[MODEL] Cannot set the version of model [%s], its data is not an object", name.c_str());
        return;
    }
    (*this)[VERSION_KEY] = version;
}

void Model::stampTimestamp() {
    if (!isObject() && !isNull()) {
        NRV_LOG_WARNING("[MODEL] Cannot stamp model [%s], its data is not an object", name.c_str());
        return;
    }
    // Whole seconds from the microsecond clock; gmtime_r fills the local struct rather than shared
    // static storage.
    const std::time_t now = static_cast<std::time_t>(System::timeMicros() / 1000000);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    (*this)[TIMESTAMP_KEY] = Text::date(utc, Text::DATE_FORMAT_UTC);
}

unsigned Model::getSupportedVersion() const { return 1; }

Json::Value Model::queryDatabase(const std::string& path, const Json::Value& query) {
    return getReadDatabase().query(path, query);
}

bool Model::save() {
    const Json::Value& data = *this;
    if (arrayCollection) return getDatabase().update(collection, guidQuery(), data);
    return getDatabase().update(collection, Json::Value::nullSingleton(), data);
}

bool Model::destroy() {
    if (arrayCollection) return getDatabase().remove(collection, guidQuery());
    return getDatabase().remove(collection, Json::Value::nullSingleton());
}

bool Model::fail(const std::string& text, int32_t code) {
    errorText = text;
    errorCode = code;
    return false;
}

Json::Value Model::guidQuery() const {
    Json::Value query(Json::objectValue);
    const Json::Value* guid = findMember(*this, guidKey);
    query[guidKey] = guid != nullptr ? *guid : Json::Value();
    return query;
}

}  // namespace API
}  // namespace NRV
