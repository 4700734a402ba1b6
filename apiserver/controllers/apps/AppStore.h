#pragma once
// The app-store settings (collection "appStore"): the address of the store
// that applications are installed from and published to, and a second
// address kept with it. The application installs read the store address
// through the accessors below.
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class AppStore : public Model {
public:
    // The path word, model and collection name, and the stored members.
    static constexpr const char* NAME = "appStore";
    static constexpr const char* KEY_APP_STORE_URL = "appStoreUrl";
    static constexpr const char* KEY_DEPENDENCY_URL = "dependencyUrl";
    // The store's application list, served by GET but never stored.
    static constexpr const char* KEY_APPS = "apps";

    // Over the stored collection.
    AppStore();
    // Over the given data instead.
    explicit AppStore(const Json::Value& data);
    ~AppStore() override;

    // "appStoreUrl" when it is a text of at most 250 characters, else empty.
    std::string getAppStoreUrl() const;
    // "appStoreUrl" in its text form, unchecked: a text as it is, a number
    // or boolean written out, anything else empty. The store's request
    // addresses are built from it.
    std::string getAppStoreUrlText() const;
    // The store host handed to the app script: the URL text with its first
    // "https://" removed; any other scheme prefix stays.
    std::string getAppStoreHost() const;

    // The text form of a plain value: a text as it is, a number or boolean
    // written out, anything else empty.
    static std::string plainText(const Json::Value& value);

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
