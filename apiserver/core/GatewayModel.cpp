/*
 * Gives the gateway's models their Builder and binds every model's reads and writes to the
 * configuration database singleton. A Builder collects the settings, resolveDefaults may fill its
 * defaults from the stored collection, and the Model constructor passes them all to the model
 * base. save and destroy add a log line or a 400 failure to the base operations. resetToDefaults
 * takes the default layer's collection and uses it either as one object's data or as a whole array
 * collection.
 */
#include "core/GatewayModel.h"

#include <nrv/Logger.h>

#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

namespace {

// A function-local static is built on its first call, so no static initializer elsewhere can read
// it before it exists; setRuntimeConfigDir changes it for every model at once.
std::string& runtimeConfigDir() {
    static std::string directory = "/var/run/config/";
    return directory;
}

}  // namespace

// ---- Builder ----------------------------------------------------------------

Model::Builder::Builder(const std::string& name, const std::string& collection)
    : m_strict(true), m_arrayCollection(false), m_source(SOURCE_DATABASE), m_name(name), m_collection(collection) {}

Model::Builder& Model::Builder::setArrayCollection(const std::string& guidKey) {
    m_arrayCollection = true;
    m_guidKey = guidKey;
    return *this;
}

Model::Builder& Model::Builder::setObjectCollection() {
    m_arrayCollection = false;
    m_guidKey.clear();
    return *this;
}

Model::Builder& Model::Builder::setDefaults(const Json::Value& data) {
    m_defaults = data;
    m_source = SOURCE_GIVEN;
    return *this;
}

Model::Builder& Model::Builder::clearDefaults() {
    m_defaults = Json::Value();
    m_source = SOURCE_NONE;
    return *this;
}

Model::Builder& Model::Builder::setDatabaseDefaults() {
    m_source = SOURCE_DATABASE;
    return *this;
}

Model::Builder& Model::Builder::setStrict(bool strict) {
    m_strict = strict;
    return *this;
}

Model::Builder& Model::Builder::allowKey(const std::string& key) {
    m_allowedKeys.push_back(key);
    return *this;
}

Model::Builder& Model::Builder::setArrayKey(const std::string& arrayPath, const std::string& member) {
    m_arrayKeys[arrayPath] = member;
    return *this;
}

// Only an object collection whose source is still the database is read. SOURCE_GIVEN keeps the
// data from setDefaults, and SOURCE_NONE keeps the null from clearDefaults. Calling
// setDatabaseDefaults after setDefaults keeps the given copy until this call replaces it with the
// stored collection.
Model::Builder& Model::Builder::resolveDefaults() {
    if (m_arrayCollection || m_source != SOURCE_DATABASE) return *this;
    m_defaults = getDatabase().get(m_collection, Json::Value::nullSingleton());
    return *this;
}

NRV::API::Database& Model::Builder::getDatabase() const { return Database::instance(); }

// ---- Model ------------------------------------------------------------------

Model::Model(const Builder& builder)
    : NRV::API::Model(builder.isArrayCollection(), builder.getName(), builder.getCollection(), builder.getGuidKey(),
                      builder.getDefaults(), builder.isStrict()) {
    setArrayKeys(builder.getArrayKeys());
    setAllowedKeys(builder.getAllowedKeys());
}

Model::Model(bool arrayCollection, const std::string& name, const std::string& collection,
             const std::string& guidKey, const Json::Value& data, bool strict)
    : NRV::API::Model(arrayCollection, name, collection, guidKey, data, strict) {}

Model::~Model() = default;

NRV::API::JsonDatabase& Model::getDatabase() { return Database::instance(); }

NRV::API::JsonDatabase& Model::getReadDatabase() { return Database::instance(); }

bool Model::save() {
    const bool saved = NRV::API::Model::save();
    if (!saved) NRV_LOG_ERROR("[MODEL] Collection [%s] does not exist. Save failed.", collection.c_str());
    return saved;
}

bool Model::destroy() {
    // Only array collections have elements to remove; an object collection is refused with 400
    // before the database is touched.
    if (!arrayCollection) return fail(collection + " data cannot be deleted.", 400);
    if (!validateString(guidKey, MAX_STRING_LENGTH)) return false;
    if (!getDatabase().remove(collection, guidQuery())) return fail("Unable to destroy model", 400);
    return true;
}

Json::Value Model::getDefaults() { return Database::getDefaultCollection(collection); }

bool Model::resetToDefaults() {
    const Json::Value defaults = getDefaults();
    // An array from the default layer replaces the whole collection (below). Any other value
    // becomes this model's data and goes through the usual validation and save.
    if (defaults.isArray()) return resetCollectionToDefaults(defaults);
    if (!setData(defaults)) return false;
    return validateAndSave();
}

// The default elements replace the whole collection, whatever it held.
// Saving the array the way one element is saved would store it as one more
// element, so each element is validated as the model's data and then the
// collection is replaced in one step; a failing element leaves the stored
// collection untouched.
bool Model::resetCollectionToDefaults(const Json::Value& defaults) {
    for (const Json::Value& element : defaults) {
        // The model itself is the Json::Value that isValid checks, so each element is copied in
        // turn as the data. Example: defaults [a, b] checks a, then b. An empty array checks
        // nothing and then empties the collection.
        static_cast<Json::Value&>(*this) = element;
        if (!isValid()) return false;
    }
    static_cast<Json::Value&>(*this) = defaults;
    NRV::API::JsonDatabase& database = getDatabase();
    Json::Value& stored = getCollectionNode();
    // Writing through the reference bypasses the database's update path, so setModified marks the
    // document changed by hand; nothing is written to the file here.
    stored = defaults;
    database.setModified(true);
    return true;
}

bool Model::isResettable() { return true; }

Json::Value& Model::getCollectionNode() { return getDatabase().getOrCreateCollection(collection, arrayCollection); }

const std::string& Model::getRuntimeConfigDir() { return runtimeConfigDir(); }

void Model::setRuntimeConfigDir(const std::string& directory) { runtimeConfigDir() = directory; }

}  // namespace GWX
}  // namespace NRV
