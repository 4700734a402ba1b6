#include "controllers/apps/PackagesApi.h"

#include <vector>

#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

namespace {
const char* const PACKAGE_TOOL = "pkg-mngmnt";
const char* const FIELD_SEPARATOR = " - ";
}  // namespace

PackagesApi& PackagesApi::instance() {
    static PackagesApi api;
    return api;
}

bool PackagesApi::list(const std::string&, const Json::Value&, Json::Value& answer, std::string&) {
    std::string output;
    if (NRV::System::execute(PACKAGE_TOOL, {"list"}, output) != 0) return false;
    answer = parseList(output);
    return true;
}

Json::Value PackagesApi::parseList(const std::string& output) {
    Json::Value packages(Json::arrayValue);
    std::size_t offset = 0;
    std::string line;
    while (NRV::Text::getLine(output, offset, line)) {
        const std::vector<std::string> fields = NRV::Text::split(line, FIELD_SEPARATOR);
        if (fields.size() < 3) continue;
        Json::Value package(Json::objectValue);
        package["name"] = fields[0];
        package["version"] = fields[1];
        package["size"] = fields[2];
        packages.append(package);
    }
    return packages;
}

}  // namespace GWX
}  // namespace NRV
