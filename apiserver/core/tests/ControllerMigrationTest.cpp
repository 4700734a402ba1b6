// A controller carries its own collection from one layer into another
// (migration) and repairs it from the default layer (verification).
#include <gtest/gtest.h>

#include "JsonFixture.h"
#include "LayerControllers.h"
#include "nrv/AutoPtr.h"

namespace {
namespace ControllerMigrationCases {

using NRV::Testing::compactJson;
using NRV::Testing::LayerControllerFactory;
using NRV::Testing::parseJson;

// Selects which Controller method a case calls: migrate or verify.
enum Operation { MIGRATE, VERIFY };

// One table row. It holds the name LayerControllerFactory builds, the two layers passed in, the
// boolean the method must return, and the first layer expected afterwards.
struct Case {
    const char* what;
    const char* controller;
    Operation operation;
    const char* first;   // destination or current layer; changed in place
    const char* second;  // delta or default layer
    // A false result goes with an unchanged first layer in every failing case below.
    bool result;
    const char* expected;  // the first layer afterwards
};

// Cases use three controllers: "plain" has no model, "items" has an array collection keyed by
// "id", and "settings" has an object collection. As an example, in the third case {"id": "bad",
// "count": "x"} and {"id": 7} are dropped. {"id": 8, "__v": 2} survives despite its numeric id,
// because its version exempts it from checking. That leaves a two-element array, and "other" is
// untouched.
const Case CASES[] = {
    {"a controller without a model touches nothing", "plain", MIGRATE, R"({"items": [{"id": "a"}]})",
     R"({"items": []})", true, R"({"items": [{"id": "a"}]})"},
    {"a controller without a model verifies", "plain", VERIFY, R"({"items": 5})", R"({})", true, R"({"items": 5})"},
    {"array: the delta's valid elements replace the destination's, newer versions pass unchecked", "items", MIGRATE,
     R"({"items": [{"id": "only-in-destination"}], "other": 1})",
     R"({"items": [{"id": "a", "count": 1}, {"id": "bad", "count": "x"}, {"id": 7}, {"id": 8, "__v": 2}]})", true,
     R"({"items": [{"id": "a", "count": 1}, {"id": 8, "__v": 2}], "other": 1})"},
    {"array: a delta without the collection changes nothing", "items", MIGRATE, R"({"items": [{"id": "a"}]})",
     R"({"settings": {}})", true, R"({"items": [{"id": "a"}]})"},
    {"array: a delta collection that is not an array fails", "items", MIGRATE, R"({"items": [{"id": "a"}]})",
     R"({"items": {"id": "b"}})", false, R"({"items": [{"id": "a"}]})"},
    {"object: destination members stay, the delta's win even with another type", "settings", MIGRATE,
     R"({"settings": {"name": "gw", "port": 80, "kept": true}})",
     R"({"settings": {"name": "new", "port": "eighty"}})", true,
     R"({"settings": {"name": "new", "port": "eighty", "kept": true}})"},
    {"object: a destination without the collection gets the delta's", "settings", MIGRATE, R"({})",
     R"({"settings": {"name": "gw"}})", true, R"({"settings": {"name": "gw"}})"},
    {"object: an invalid result leaves the destination as it was", "settings", MIGRATE,
     R"({"settings": {"name": "gw"}})", R"({"settings": {"name": 5}})", true, R"({"settings": {"name": "gw"}})"},
    {"object: a newer version is taken unchecked", "settings", MIGRATE, R"({"settings": {"name": "gw"}})",
     R"({"settings": {"name": 5, "__v": 3}})", true, R"({"settings": {"name": 5, "__v": 3}})"},
    {"verify array: bad elements are replaced by the valid default of the same GUID or dropped, order kept",
     "items", VERIFY,
     R"({"items": [{"id": "a", "count": "x"}, {"id": "b"}, {"id": "c", "count": "y"}, {"id": "d", "count": "z"},
                   {"id": "e", "count": "w", "__v": 2}]})",
     R"({"items": [{"id": "a", "count": 1}, {"id": "d", "count": "still bad"}]})", true,
     R"({"items": [{"id": "a", "count": 1}, {"id": "b"}, {"id": "e", "count": "w", "__v": 2}]})"},
    {"verify array: without a default collection bad elements are dropped", "items", VERIFY,
     R"({"items": [{"id": "a", "count": "x"}, {"id": "b"}]})", R"({})", true, R"({"items": [{"id": "b"}]})"},
    {"verify array: a collection that is not an array fails", "items", VERIFY, R"({"items": {"id": "a"}})",
     R"({"items": []})", false, R"({"items": {"id": "a"}})"},
    {"verify object: a valid collection stays", "settings", VERIFY, R"({"settings": {"name": "gw", "x": 1}})",
     R"({"settings": {"name": "default"}})", true, R"({"settings": {"name": "gw", "x": 1}})"},
    {"verify object: settings are kept over the defaults when that makes it valid", "settings", VERIFY,
     R"({"settings": {"port": 80}})", R"({"settings": {"name": "default", "port": 1}})", true,
     R"({"settings": {"name": "default", "port": 80}})"},
    {"verify object: otherwise the bare defaults replace it", "settings", VERIFY,
     R"({"settings": {"name": 5, "port": 80}})", R"({"settings": {"name": "default", "port": 1}})", true,
     R"({"settings": {"name": "default", "port": 1}})"},
    {"verify object: no valid default fails and changes nothing", "settings", VERIFY, R"({"settings": {"name": 5}})",
     R"({"settings": {"name": 6}})", false, R"({"settings": {"name": 5}})"},
    {"verify object: no default collection fails", "settings", VERIFY, R"({"settings": {"name": 5}})", R"({})",
     false, R"({"settings": {"name": 5}})"},
    {"verify object: a newer version is left unchecked", "settings", VERIFY,
     R"({"settings": {"name": 5, "__v": 2}})", R"({"settings": {"name": "d"}})", true,
     R"({"settings": {"name": 5, "__v": 2}})"},
};

// A fresh controller is made for every case. first is a mutable copy because both methods change
// it in place. second is const because it is only read.
TEST(ControllerMigration, CarriesAndRepairsOnlyItsOwnCollection) {
    LayerControllerFactory factory;
    for (const Case& test : CASES) {
        SCOPED_TRACE(test.what);
        // Json::Value() passes a null configuration to the controller.
        NRV::AutoPtr<NRV::API::Controller> controller(factory.create(test.controller, Json::Value()));
        Json::Value first = parseJson(test.first);
        const Json::Value second = parseJson(test.second);
        const bool result =
            test.operation == MIGRATE ? controller->migrate(first, second) : controller->verify(first, second);
        // The returned boolean and the resulting layer are checked separately, because a call can
        // report success and still leave the layer unchanged.
        EXPECT_EQ(test.result, result);
        // The whole first layer is compared, so members outside the controller's collection must
        // come back untouched. compactJson prints the actual layer on mismatch.
        EXPECT_EQ(parseJson(test.expected), first) << compactJson(first);
    }
}

}  // namespace ControllerMigrationCases
}  // namespace
