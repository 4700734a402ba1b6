/*
 * Holds and checks the branding model, and exposes it through a controller that adds and removes
 * phone-number and link entries and migrates stored data. Brand adds its own checks to Model:
 * doValidate walks the texts and both arrays, and the add methods check one element before
 * appending it. Each add or remove request constructs a Brand, changes it, and stores it through
 * validateAndSave, copying the model's error and code into the response on failure. doMigrate
 * merges a delta onto the stored collection, rebuilds links from the delta keeping only valid
 * ones, reverts or drops a bad website, and writes back only a valid model.
 */
#include "controllers/system/Branding.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/system/WebAddress.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "brand";
const char* const KEY_WEBSITE = "website";
const char* const KEY_LINKS = "links";
const char* const KEY_PHONE_NUMBERS = "phoneNumbers";
const char* const KEY_URL = "url";
const char* const KEY_LABEL = "label";
const char* const KEY_TEXT = "text";
const char* const KEY_NUMBER = "number";

const char* const MIGRATION = "[CONTROLLER][MIGRATION]";

// Validators run on a scratch model so that a passing check leaves the real
// error alone; they say only whether the member is a bounded text.
bool isBoundedText(const Json::Value& node, const char* key) {
    // A missing member, a non-string or a text longer than MAX_STRING_LENGTH fails. An empty
    // string passes.
    const Json::Value* value = NRV::API::findMember(node, key);
    return value != nullptr && value->isString() && value->asString().size() <= Model::MAX_STRING_LENGTH;
}

void logDump(const std::string& error, int32_t code, const Json::Value& data) {
    NRV_LOG_WARNING("%s [%s] [%d] DUMP: *%s*", MIGRATION, error.c_str(), code,
                    NRV::Text::forLog(data.toStyledString()).c_str());
}

}  // namespace

Brand::Brand()
    : Model(Builder(NAME, NAME).setArrayKey(KEY_PHONE_NUMBERS, KEY_NUMBER).setArrayKey(KEY_LINKS, KEY_URL)
                .resolveDefaults()) {}
Brand::~Brand() = default;

unsigned Brand::getSupportedVersion() const { return DATA_VERSION; }

bool Brand::validateUrl(const Json::Value& node, const std::string& key, bool emptyAllowed) {
    // A missing, non-string or over-long member fails before the address check. An empty text
    // passes only with emptyAllowed; otherwise it must pass isValidWebAddress.
    if (validateStringIn(node, key, MAX_STRING_LENGTH)) {
        const std::string text = NRV::API::findMember(node, key)->asString();
        if ((text.empty() && emptyAllowed) || isValidWebAddress(text)) return true;
    }
    // The message is appended, so text already in errorText stays in front of it.
    errorText += "[" + key + "] is not a valid URL";
    errorCode = 400;
    return false;
}

bool Brand::failElement(const char* arrayKey, int index, const char* key) {
    std::string prefix;
    // A negative index means an element outside any array, so no prefix is added. For example,
    // index 2 and key "label" in links give "[links][2] bad [label] property".
    if (index >= 0) prefix = "[" + std::string(arrayKey) + "][" + std::to_string(index) + "] ";
    return fail(prefix + "bad [" + key + "] property");
}

bool Brand::validateLink(const Json::Value& element, int index) {
    // A non-object link is reported against url, the same as a bad address. A link needs a
    // non-empty valid url plus bounded label and text members.
    if (!element.isObject()) return failElement(KEY_LINKS, index, KEY_URL);
    if (!validateUrl(element, KEY_URL, false)) return failElement(KEY_LINKS, index, KEY_URL);
    for (const char* key : {KEY_LABEL, KEY_TEXT})
        if (!isBoundedText(element, key)) return failElement(KEY_LINKS, index, key);
    return true;
}

bool Brand::validatePhoneNumber(const Json::Value& element, int index) {
    // The number is checked only as bounded text, with no check on its format.
    for (const char* key : {KEY_NUMBER, KEY_LABEL})
        if (!isBoundedText(element, key)) return failElement(KEY_PHONE_NUMBERS, index, key);
    return true;
}

bool Brand::addElement(const char* arrayKey, const Json::Value& element) {
    Json::Value& array = (*this)[arrayKey];
    // A missing or non-array member is replaced by an empty array, so the first add creates the
    // list. The append always reports true.
    if (!array.isArray()) array = Json::Value(Json::arrayValue);
    array.append(element);
    return true;
}

bool Brand::addPhoneNumber(const Json::Value& element) {
    return validatePhoneNumber(element, -1) && addElement(KEY_PHONE_NUMBERS, element);
}

bool Brand::addLink(const Json::Value& element) { return validateLink(element, -1) && addElement(KEY_LINKS, element); }

bool Brand::removeElement(const char* arrayKey, int index) {
    Json::Value* array = NRV::API::findMember(*this, arrayKey);
    // Negative and past-the-end indexes are refused before removeIndex. That call shifts later
    // elements down by one, so their indexes change.
    if (array == nullptr || !array->isArray() || index < 0 || static_cast<Json::ArrayIndex>(index) >= array->size())
        return false;
    Json::Value removed;
    return array->removeIndex(static_cast<Json::ArrayIndex>(index), &removed);
}

bool Brand::removePhoneNumber(int index) { return removeElement(KEY_PHONE_NUMBERS, index); }
bool Brand::removeLink(int index) { return removeElement(KEY_LINKS, index); }
// Clearing writes an empty array rather than removing the member.
void Brand::clearPhoneNumbers() { (*this)[KEY_PHONE_NUMBERS] = Json::Value(Json::arrayValue); }
void Brand::clearLinks() { (*this)[KEY_LINKS] = Json::Value(Json::arrayValue); }

// The checks stop at the first failure, so the error names only one member. The order is: website
// (may be empty), city and fax, links and each link, the name, address, colour, state and country
// texts, phone numbers and each number, then logo and icon.
bool Brand::doValidate() {
    if (!validateUrl(*this, KEY_WEBSITE, true)) return false;
    for (const char* key : {"city", "fax"})
        if (!validateString(key, MAX_STRING_LENGTH)) return false;
    if (!validateArray(KEY_LINKS)) return false;
    const Json::Value& links = (*this)[KEY_LINKS];
    for (Json::ArrayIndex i = 0; i < links.size(); ++i)
        if (!validateLink(links[i], static_cast<int>(i))) return false;
    for (const char* key : {"companyName", "address1", "address2", "zipCode", "buttonColor", "buttonHighlightColor",
                            "buttonFontColor", "buttonHighlightFontColor", "state", "country"})
        if (!validateString(key, MAX_STRING_LENGTH)) return false;
    if (!validateArray(KEY_PHONE_NUMBERS)) return false;
    const Json::Value& phoneNumbers = (*this)[KEY_PHONE_NUMBERS];
    for (Json::ArrayIndex i = 0; i < phoneNumbers.size(); ++i)
        if (!validatePhoneNumber(phoneNumbers[i], static_cast<int>(i))) return false;
    for (const char* key : {"logo", "icon"})
        if (!validateString(key, MAX_STRING_LENGTH)) return false;
    return true;
}

// ---- Controller ------------------------------------------------------------

BrandController::BrandController() : Controller(Builder(NAME, NAME).build()) {}
BrandController::~BrandController() = default;

bool BrandController::failWith(const Brand& model) {
    // The model's signed code is cast to the unsigned type the response takes.
    response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
    return false;
}

bool BrandController::saveOrFail(Brand& model) {
    if (!model.validateAndSave()) return failWith(model);
    response.setSuccess();
    return true;
}

bool BrandController::doAdd(const std::string& path, const Json::Value& data, const Json::Value&) {
    Brand model;
    // The path is matched by substring, and phoneNumbers is tested first, so a path holding both
    // words goes to phone numbers.
    if (path.find(KEY_PHONE_NUMBERS) != std::string::npos) {
        if (!model.addPhoneNumber(data)) return failWith(model);
    } else if (path.find(KEY_LINKS) != std::string::npos) {
        if (!model.addLink(data)) return failWith(model);
    } else {
        response.setError("missing /links or phoneNumbers in uri path", 400);
        return false;
    }
    return saveOrFail(model);
}

bool BrandController::doRemove(const std::string& path, const Json::Value&) {
    Brand model;
    // The same substring search as doAdd, phone numbers first. The position found tells where the
    // index begins.
    const char* arrayKey = KEY_PHONE_NUMBERS;
    std::size_t found = path.find(arrayKey);
    if (found == std::string::npos) {
        arrayKey = KEY_LINKS;
        found = path.find(arrayKey);
    }
    if (found == std::string::npos) {
        response.setError(
            "missing [ARRAY]/# in uri path, where [ARRAY] is links or phoneNumbers and '#' is index in array", 400);
        return false;
    }
    const bool phoneNumbers = arrayKey == KEY_PHONE_NUMBERS;
    // What follows the word and its "/".
    const std::size_t restStart = found + std::string(arrayKey).size() + 1;
    const std::string rest = restStart < path.size() ? path.substr(restStart) : std::string();
    if (rest.empty()) {
        if (phoneNumbers)
            model.clearPhoneNumbers();
        else
            model.clearLinks();
        return saveOrFail(model);
    }
    int32_t index = 0;
    // When Text::parse reports failure, the request ends with 400 and nothing is stored.
    if (!NRV::Text::parse(index, rest)) {
        response.setError("unable to parse index", 400);
        return false;
    }
    if (!(phoneNumbers ? model.removePhoneNumber(index) : model.removeLink(index))) {
        response.setError("index not valid", 400);
        return false;
    }
    return saveOrFail(model);
}

bool BrandController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    Brand model;
    const Json::Value* changes = NRV::API::findMember(delta, NAME);
    // A delta without this collection leaves destination untouched and counts as success.
    if (changes == nullptr) {
        NRV_LOG_WARNING("%s Changes layer does not contain collection [%s]. Skipping.", MIGRATION, NAME);
        return true;
    }
    // A destination that is neither object nor null is left as is. A null one becomes an object
    // through jsoncpp's non-const operator[] below.
    if (!destination.isObject() && !destination.isNull()) return true;
    // A copy kept so that a bad website can be reverted to its stored value.
    const Json::Value base = destination[NAME];
    static_cast<Json::Value&>(model) = base;
    int32_t code = 0;
    std::string error;
    // A failed merge is only logged, and migration goes on with whatever the model now holds.
    if (!NRV::API::Model::mergeChecked(model, *changes, code, error, true)) {
        NRV_LOG_WARNING("%s update failed applying changes from delta layer", MIGRATION);
        logDump(error, code, model);
    }
    // Data newer than this code supports is written back as merged, with no link or website repair
    // and no version stamp.
    if (model.getVersion() > Brand::DATA_VERSION) {
        destination[NAME] = static_cast<const Json::Value&>(model);
        return true;
    }
    const Json::Value* changedLinks = NRV::API::findMember(*changes, KEY_LINKS);
    // Links from the delta replace the merged list. Each is checked alone and only valid ones are
    // appended, so one bad link drops only itself.
    if (changedLinks != nullptr && changedLinks->isArray()) {
        model.clearLinks();
        for (Json::ArrayIndex i = 0; i < changedLinks->size(); ++i) {
            const Json::Value& link = (*changedLinks)[i];
            if (model.validateLink(link, static_cast<int>(i))) {
                model.addLink(link);
                continue;
            }
            NRV_LOG_WARNING("%s invalid link discarded from collection [%s]", MIGRATION, NAME);
            logDump(model.getError(), model.getErrorCode(), link);
        }
    }
    // A website that fails the check reverts to the stored value, or is removed when there was
    // none.
    if (!model.validateUrl(model, KEY_WEBSITE, true)) {
        NRV_LOG_WARNING("%s invalid website discarded from collection [%s]", MIGRATION, NAME);
        NRV_LOG_WARNING("%s [%s] [%d]", MIGRATION, model.getError().c_str(), model.getErrorCode());
        const Json::Value* baseWebsite = NRV::API::findMember(base, KEY_WEBSITE);
        if (baseWebsite != nullptr)
            model[KEY_WEBSITE] = *baseWebsite;
        else
            model.removeMember(KEY_WEBSITE);
    }
    model.setVersion(Brand::DATA_VERSION);
    // An invalid model is only logged, destination[NAME] keeps its earlier content, and the
    // migration still reports success.
    if (model.isValid()) {
        destination[NAME] = static_cast<const Json::Value&>(model);
        return true;
    }
    NRV_LOG_WARNING("%s model [%s] migration failed in collection [%s]", MIGRATION, NAME, NAME);
    logDump(model.getError(), model.getErrorCode(), model);
    return true;
}

}  // namespace GWX
}  // namespace NRV
