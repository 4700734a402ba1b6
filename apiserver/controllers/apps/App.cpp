/*
 * Defines the app model over the "apps" array collection keyed by "_id", built with "options",
 * "init" and "local" allowed, strictness off and defaults resolved; validation stops at the first
 * failing text.
 */
#include "controllers/apps/App.h"

namespace NRV {
namespace GWX {

App::App()
    : Model(Builder(AppRecord::MODEL, AppRecord::COLLECTION)
                .setArrayCollection(AppRecord::KEY_ID)
                .allowKey(AppRecord::KEY_OPTIONS)
                .allowKey(AppRecord::KEY_INIT)
                .allowKey(AppRecord::KEY_LOCAL)
                .setStrict(false)
                .resolveDefaults()) {}

App::~App() = default;

bool App::doValidate() {
    return validateString(AppRecord::KEY_ID, MAX_STRING_LENGTH) &&
           validateString(AppRecord::KEY_VERSION, MAX_STRING_LENGTH);
}

}  // namespace GWX
}  // namespace NRV
