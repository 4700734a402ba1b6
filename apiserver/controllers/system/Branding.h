#pragma once
// The branding the web interface shows: the supplier's name and address,
// website, phone numbers, links, logo and icon, and the button colours.
// POST adds one phone number or link, DELETE removes one or all; a migration
// from an older configuration drops invalid links and an invalid website.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Brand : public Model {
public:
    static const unsigned DATA_VERSION = 2;

    Brand();
    ~Brand() override;

    unsigned getSupportedVersion() const override;

    // Check `element` (no index: -1) and append it.
    bool addPhoneNumber(const Json::Value& element);
    bool addLink(const Json::Value& element);
    // Remove the element at `index`; false when out of range.
    bool removePhoneNumber(int index);
    bool removeLink(int index);
    void clearPhoneNumbers();
    void clearLinks();

    // On failure the error becomes "[links][<index>] bad [<key>] property"
    // (no prefix with index -1), code 400.
    bool validatePhoneNumber(const Json::Value& element, int index);
    bool validateLink(const Json::Value& element, int index);
    // A text of at most 250 characters that is a web address, or empty when
    // `emptyAllowed`; on failure "[<key>] is not a valid URL" is appended.
    bool validateUrl(const Json::Value& node, const std::string& key, bool emptyAllowed);

protected:
    bool doValidate() override;

private:
    bool addElement(const char* arrayKey, const Json::Value& element);
    bool removeElement(const char* arrayKey, int index);
    bool failElement(const char* arrayKey, int index, const char* key);
};

class BrandController : public Controller {
public:
    BrandController();
    ~BrandController() override;

    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;

private:
    bool failWith(const Brand& model);
    bool saveOrFail(Brand& model);
};

}  // namespace GWX
}  // namespace NRV
