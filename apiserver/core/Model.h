#pragma once
// Base of every configuration model: the model is its own JSON data (one
// collection of the database, or one element of an array collection) together
// with the rules for finding, changing, checking and saving it.
//
// Failures never throw: operations answer false and leave an HTTP-like code
// and a text in getErrorCode()/getError(). Path and update failures replace
// the text; field validators append to it, so one answer can carry several
// messages.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/Database.h"

namespace NRV {
namespace API {

// True when every top-level member of `data` is a member of the object
// `target` or an allowed key; otherwise the first one that is neither goes to
// `offendingKey`.
bool hasOnlyKnownKeys(const Json::Value& target, const Json::Value& data, const std::vector<std::string>& allowedKeys,
                      std::string& offendingKey);

// Merges the object `source` into `target` member by member. A strict merge
// (lenient false) converts a few compatible types (a text "12" into an integer
// member, ...) and fails on any other type change; a lenient one replaces.
// Objects are merged recursively, at most ten levels below the first.
bool mergeCheckedRecursive(Json::Value& target, const Json::Value& source, int32_t& code, std::string& error,
                           bool lenient, unsigned depth);

class Model : public Json::Value {
public:
    // The default text limit of the validators.
    static const uint32_t MAX_STRING_LENGTH = 250;

    Model(bool arrayCollection, const std::string& name, const std::string& collection, const std::string& guidKey,
          const Json::Value& data, bool strict);
    virtual ~Model();
    Model(const Model&) = default;
    Model& operator=(const Model&) = default;
    // Lets models and their users assign plain data.
    using Json::Value::operator=;

    void setAllowedKeys(const std::vector<std::string>& keys) { allowedKeys = keys; }
    void allowKey(const std::string& key) { allowedKeys.push_back(key); }
    void setArrayKeys(const std::map<std::string, std::string>& keys) { arrayKeys = keys; }
    void setArrayKey(const std::string& arrayPath, const std::string& member) { arrayKeys[arrayPath] = member; }

    // Entry points; each forwards to a virtual operation below.
    bool setData(const Json::Value& value);
    bool applyUpdate(const std::string& path, const Json::Value& value);
    bool validateAndSave();
    bool applyDestroy();
    bool isValid();
    // Writes the model's settings into the plain system files that some
    // services read instead of the configuration (the legacy
    // synchronisation and some apply steps call it).
    bool generateLegacyConfigs();

    const std::string& getName() const { return name; }
    const std::string& getCollection() const { return collection; }
    const std::string& getGuidKey() const { return guidKey; }
    const std::string& getError() const { return errorText; }
    int32_t getErrorCode() const { return errorCode; }
    bool isArrayCollection() const { return arrayCollection; }

    // The data version in "__v" (1 when missing or unreadable).
    unsigned getVersion() const;
    void setVersion(unsigned version);
    // "timestamp" := the current UTC time.
    void stampTimestamp();

    // Request paths: the collection, for array collections an element
    // selector (index or GUID value), then a path inside the data.
    bool getRelativePath(const std::string& path, std::string& relativePath);
    bool resolveElementPath(const std::string& path, std::string& resolvedPath);
    bool resolveIndexedElementPath(const std::string& path, std::string& selector);
    bool resolveDatabasePath(const std::string& path, std::string& databasePath);
    bool splitArrayIndexPath(const std::string& path, std::string& arrayPath, int32_t& index);
    bool resolveArrayElement(const std::string& path, int32_t& index);

    static bool mergeChecked(Json::Value& target, const Json::Value& source, int32_t& code, std::string& error,
                             bool lenient);
    static std::string typeName(Json::ValueType type);
    static std::string numberToString(const Json::Value& node);
    static unsigned numberFromValue(const Json::Value& node);

    // Field validators: the node forms check a member of `node`, the others a
    // member of the model data. A failure appends its message and sets 400.
    bool validateSetIn(const Json::Value& node, const std::string& member);
    bool validateObjectIn(const Json::Value& node, const std::string& member);
    bool validateArrayIn(const Json::Value& node, const std::string& member);
    bool validateBoolIn(const Json::Value& node, const std::string& member);
    bool validateStringIn(const Json::Value& node, const std::string& member, uint32_t maximumLength);
    bool validateIntIn(const Json::Value& node, const std::string& member);
    bool validateUIntIn(const Json::Value& node, const std::string& member);
    bool validateDoubleIn(const Json::Value& node, const std::string& member);
    bool validateMaskIn(const Json::Value& node, const std::string& member, uint32_t& prefixLength);
    bool validateMaskZeroIn(const Json::Value& node, const std::string& member);
    bool validateIpAddressIn(const Json::Value& node, const std::string& member);
    bool validateIpv6AddressIn(const Json::Value& node, const std::string& member);
    bool validateIpv6InterfaceAddressIn(const Json::Value& node, const std::string& member);
    bool validateDomainNameIn(const Json::Value& node, const std::string& member);
    bool validateIpOrDomainIn(const Json::Value& node, const std::string& member);
    bool validatePortIn(const Json::Value& node, const std::string& member);
    bool validateMacAddressIn(const Json::Value& node, const std::string& member);
    bool validateInterfaceNameIn(const Json::Value& node, const std::string& member);

    bool validateSet(const std::string& member);
    bool validateObject(const std::string& member);
    bool validateArray(const std::string& member);
    bool validateBool(const std::string& member);
    bool validateString(const std::string& member, uint32_t maximumLength);
    bool validateInt(const std::string& member);
    bool validateUInt(const std::string& member);
    bool validateDouble(const std::string& member);
    bool validateMask(const std::string& member, uint32_t& prefixLength);
    bool validateMaskZero(const std::string& member);
    bool validateIpAddress(const std::string& member);
    bool validateIpv6Address(const std::string& member);
    bool validateIpv6InterfaceAddress(const std::string& member);
    bool validateDomainName(const std::string& member);
    bool validateIpOrDomain(const std::string& member);
    bool validatePort(const std::string& member);
    bool validateMacAddress(const std::string& member);
    bool validateInterfaceName(const std::string& member);
    // validateSet for each name in order, stopping at the first failure.
    bool validateAllSet(const std::vector<std::string>& members);

    // ---- Virtual operations -------------------------------------------
    // The highest data version this model understands.
    virtual unsigned getSupportedVersion() const;
    // Where save and destroy write.
    virtual Database& getDatabase() = 0;
    // Where queryDatabase and the path operations read.
    virtual Database& getReadDatabase() = 0;
    virtual Json::Value queryDatabase(const std::string& path, const Json::Value& query);
    // Merges request data into the node `path` names in the model data.
    virtual bool update(const std::string& path, const Json::Value& data);
    // Writes the data into its collection (array collections: the element
    // with the same GUID, or a new one).
    virtual bool save();
    // Removes the data from its collection.
    virtual bool destroy();
    virtual bool doValidate() = 0;
    // Models whose settings also live in legacy files override this; the
    // base writes nothing and answers true.
    virtual bool doGenerateLegacyConfigs();

protected:
    // Replaces the error; always false, for `return fail(...)`.
    bool fail(const std::string& text, int32_t code = 400);
    // {guidKey: the data's GUID member} (null when the data lacks it).
    Json::Value guidQuery() const;

    std::string errorText;
    int32_t errorCode = 0;
    bool arrayCollection;
    std::string name;
    std::string collection;
    std::string guidKey;
    bool strict;
    std::vector<std::string> allowedKeys;
    std::map<std::string, std::string> arrayKeys;

private:
    bool resolveElement(const std::string& path, std::string* resolvedPath, std::string* selector);
};

}  // namespace API
}  // namespace NRV
