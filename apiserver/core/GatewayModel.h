#pragma once
// Base of every model of the gateway: the model base bound to the
// configuration database, with default values from the default layer, reset
// to them, and save and destroy that report their failures.
//
// A model class describes itself with a Builder and hands it to the
// constructor:
//   Model(Builder("route", "routes").setArrayCollection("name").resolveDefaults())
// Built without data, a model of an object collection starts from the
// stored collection and one of an array collection from null; built with
// data (setDefaults) it starts from that data.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/JsonDatabase.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

class Model : public NRV::API::Model {
public:
    class Builder {
    public:
        enum Source : uint8_t { SOURCE_NONE = 0, SOURCE_GIVEN = 1, SOURCE_DATABASE = 2 };

        // Object collection, strict, initial data from the database.
        Builder(const std::string& name, const std::string& collection);
        virtual ~Builder() = default;

        // Elements of the collection are identified by their `guidKey` member.
        Builder& setArrayCollection(const std::string& guidKey);
        Builder& setObjectCollection();
        // The model starts with a copy of `data`.
        Builder& setDefaults(const Json::Value& data);
        // The model starts with null data.
        Builder& clearDefaults();
        // The model starts with the stored collection (see resolveDefaults).
        Builder& setDatabaseDefaults();
        Builder& setStrict(bool strict);
        // A key that updates may add although the stored data lacks it.
        Builder& allowKey(const std::string& key);
        // The member that identifies the elements of an embedded array.
        Builder& setArrayKey(const std::string& arrayPath, const std::string& member);
        // Reads the stored collection when the model starts from it; call
        // last, just before constructing the model. Array collections are
        // never read.
        Builder& resolveDefaults();

        const std::string& getName() const { return m_name; }
        const std::string& getCollection() const { return m_collection; }
        const std::string& getGuidKey() const { return m_guidKey; }
        bool isArrayCollection() const { return m_arrayCollection; }
        bool isStrict() const { return m_strict; }
        const std::vector<std::string>& getAllowedKeys() const { return m_allowedKeys; }
        const std::map<std::string, std::string>& getArrayKeys() const { return m_arrayKeys; }
        virtual const Json::Value& getDefaults() const { return m_defaults; }

    protected:
        // Where resolveDefaults reads: the configuration database.
        virtual NRV::API::Database& getDatabase() const;

    private:
        bool m_strict;
        bool m_arrayCollection;
        uint8_t m_source;
        std::string m_name;
        std::string m_collection;
        std::string m_guidKey;
        Json::Value m_defaults;
        std::vector<std::string> m_allowedKeys;
        std::map<std::string, std::string> m_arrayKeys;
    };

    explicit Model(const Builder& builder);
    Model(bool arrayCollection, const std::string& name, const std::string& collection, const std::string& guidKey,
          const Json::Value& data, bool strict);
    ~Model() override;
    Model(const Model&) = default;
    Model& operator=(const Model&) = default;
    using NRV::API::Model::operator=;

    NRV::API::JsonDatabase& getDatabase() override;
    NRV::API::JsonDatabase& getReadDatabase() override;
    bool save() override;
    bool destroy() override;
    // The collection as the default layer holds it.
    virtual Json::Value getDefaults();
    // Replaces the data with the defaults, then validates and saves.
    virtual bool resetToDefaults();
    virtual bool isResettable();

    Json::Value fetchDefaults() { return getDefaults(); }
    bool runResetToDefaults() { return resetToDefaults(); }
    bool checkResettable() { return isResettable(); }
    // The model's collection in the write database, created (empty) first
    // when missing.
    Json::Value& getCollectionNode();

    // Where models write their generated legacy configuration files.
    static const std::string& getRuntimeConfigDir();
    static void setRuntimeConfigDir(const std::string& directory);

private:
    bool resetCollectionToDefaults(const Json::Value& defaults);
};

// A gateway model with no checks of its own: its data passes with the model
// base's type and key checks alone (the settings whose own validation comes
// with their feature).
class UncheckedModel : public Model {
public:
    explicit UncheckedModel(const Builder& builder) : Model(builder) {}

protected:
    bool doValidate() override { return true; }
};

}  // namespace GWX
}  // namespace NRV
