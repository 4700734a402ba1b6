// The resource statistics' readers of tool output (processor summary line,
// `free`, `df`, the package list) and the Docker client's request target.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/apps/DockerApi.h"
#include "controllers/apps/PackagesApi.h"
#include "controllers/monitoring/StatisticsController.h"

using NRV::GWX::DockerApi;
using NRV::GWX::PackagesApi;
using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// A line is read only if it starts with "cpu" and two spaces (a per-core "cpu0" or a single space
// is refused) and has at least four numeric fields. The first, third and fourth become user,
// system and idle, the second is ignored, and userSystem is user + system: 470 + 58 = 528. Fields
// after the fourth are allowed and ignored.
TEST(ResourceStatistics, ProcessorSummaryLine) {
    const struct {
        const char* line;
        // The expected answer is a JSON literal; nullptr means the reader must return false.
        const char* answer;  // nullptr: not read, answer untouched
    } cases[] = {
        {"cpu  470 35 58 900 12 0 3 0 0 0\n", R"({"user": 470, "system": 58, "idle": 900, "userSystem": 528})"},
        {"cpu  470 35 58 900", R"({"user": 470, "system": 58, "idle": 900, "userSystem": 528})"},
        // Counters of a long uptime do not wrap.
        {"cpu  4294967296 0 4294967296 1", R"({"user": 4294967296, "system": 4294967296, "idle": 1,
                                              "userSystem": 8589934592})"},
        {"cpu  470 35 58", nullptr},
        {"cpu 470 35 58 900 1", nullptr},
        {"cpu0 470 35 58 900 1", nullptr},
        {"cpu  470 35 x58 900", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        Json::Value answer;
        // The return value must say whether an answer was read.
        EXPECT_EQ(c.answer != nullptr, StatisticsController::parseCpuSummary(c.line, answer)) << c.line;
        if (c.answer != nullptr) {
            // Both sides go through compactJson so the spacing of the expected literal does not
            // matter.
            EXPECT_EQ(compactJson(parseJson(c.answer)), compactJson(answer)) << c.line;
        } else {
            // A refused line leaves nothing behind, even "cpu  470 35 x58 900" whose first two
            // fields are numbers.
            EXPECT_TRUE(answer.isNull()) << c.line;
        }
    }
}

// The first line is skipped; the Mem:, Swap: and Total: rows become lower-case keys whose values
// stay strings, paired in order with the column names. The eighth value on the Mem: row, 77, has
// no column and is dropped.
TEST(ResourceStatistics, MemoryTableTakesTheColumnsThatArePrinted) {
    const std::string output =
        "               total        used        free      shared  buff/cache   available\n"
        "Mem:       519073792    98406400   312442880     1183744   108224512   403058688   77\n"
        "Swap:           4096           0        4096\n"
        "Total:     519077888    98406400   312446976\n";
    Json::Value answer;
    StatisticsController::parseMemoryTable(output, answer);
    EXPECT_EQ(compactJson(parseJson(R"({
        "mem": {"total": "519073792", "used": "98406400", "free": "312442880", "shared": "1183744",
                "buff/cache": "108224512", "available": "403058688"},
        "swap": {"total": "4096", "used": "0", "free": "4096"},
        "total": {"total": "519077888", "used": "98406400", "free": "312446976"}})")),
              compactJson(answer));

    // Fewer rows than expected: only those that are there.
    Json::Value partial;
    // The header here is a single word, yet the keys are still "total" and "used", so the column
    // names come from a fixed order rather than from the header text.
    StatisticsController::parseMemoryTable("header\nMem: 1 2\n", partial);
    EXPECT_EQ(compactJson(parseJson(R"({"mem": {"total": "1", "used": "2"}})")), compactJson(partial));
    Json::Value none;
    // Empty output leaves the answer null, not an empty object.
    StatisticsController::parseMemoryTable("", none);
    EXPECT_TRUE(none.isNull());
}

// A line of exactly six whitespace-separated fields gives numeric total, used and available from
// fields two to four and the fifth field as text; the device and mount point are not reported.
TEST(ResourceStatistics, StorageLineOfSixFieldsOrUnknown) {
    Json::Value answer;
    StatisticsController::parseStorageLine("/dev/root 7725907968 2160914432 5148012544 30% /\n", answer);
    EXPECT_EQ(compactJson(parseJson(R"({"total": 7725907968, "used": 2160914432, "available": 5148012544,
                                        "percents": "30%"})")),
              compactJson(answer));

    // Five fields, seven fields, a non-number in a numeric field, and an empty line each give only
    // {"percents": "Unknown"}.
    for (const char* line : {"/dev/root 7725907968 2160914432 5148012544 30%", "/dev/root 1 2 3 4% / extra",
                             "/dev/root 1 x 3 4% /", ""}) {
        Json::Value unknown;
        StatisticsController::parseStorageLine(line, unknown);
        EXPECT_EQ(compactJson(parseJson(R"({"percents": "Unknown"})")), compactJson(unknown)) << line;
    }
}

// Fields are split on " - "; lines with fewer than three fields are dropped, a fourth field is
// discarded, and size stays a string.
TEST(ResourceStatistics, PackageListKeepsLinesOfAtLeastThreeFields) {
    const Json::Value packages = PackagesApi::parseList(
        "busybox - 1.36.1-r0 - 612352\n"
        "no separators here\n"
        "two - fields\n"
        "node-red - 3.1.3-r0 - 41943040 - extra\n"
        "\n");
    EXPECT_EQ(compactJson(parseJson(R"([{"name": "busybox", "version": "1.36.1-r0", "size": "612352"},
                                        {"name": "node-red", "version": "3.1.3-r0", "size": "41943040"}])")),
              compactJson(packages));
    // Empty input gives an empty array, not null.
    EXPECT_EQ("[]", compactJson(PackagesApi::parseList("")));
}

// A plain path is one or more non-empty segments joined by "/", with no "?" or "#", no "." or ".."
// segment, and no leading, trailing or doubled slash.
TEST(ResourceStatistics, DockerResourcePathsAndQueries) {
    for (const char* plain : {"containers/json", "images/json", "containers/abc123/json", "info"}) {
        EXPECT_TRUE(DockerApi::isPlainResourcePath(plain)) << plain;
    }
    for (const char* refused : {"", "containers/json?all=1", "info#x", "../info", "containers/../../etc",
                                "containers/./json", "/info", "info/", "containers//json"}) {
        EXPECT_FALSE(DockerApi::isPlainResourcePath(refused)) << refused;
    }

    // Only string members named "docker_<name>" become parameters, in name
    // order and encoded; the version is the URL's host part.
    const struct {
        // In the first case docker_n is skipped because it is a number and "other" lacks the
        // prefix; all and size are then sorted by name into "all=true&size=1". In the second,
        // "docker_" has an empty name, the session object is not a string, and "n&x" and "a b" are
        // percent-encoded to "n%26x" and "a%20b". A null request gives no query, while the path
        // itself is still encoded.
        const char* path;
        const char* request;
        const char* url;
    } cases[] = {
        {"containers/json", R"({"docker_size": "1", "docker_n": 5, "docker_all": "true", "other": "x"})",
         "v1.39/containers/json?all=true&size=1"},
        {"containers/json", R"({"docker_": "x", "docker_filters": "{\"status\":[\"running\"]}",
                                "docker_n&x": "a b", "session": {"user": "admin"}})",
         "v1.39/containers/json?filters=%7B%22status%22%3A%5B%22running%22%5D%7D&n%26x=a%20b"},
        {"containers/a b/json", "null", "v1.39/containers/a%20b/json"},
    };
    for (const auto& c : cases) {
        // The URL has no leading slash and starts with the version.
        EXPECT_EQ(c.url, DockerApi::url(c.path, parseJson(c.request))) << c.request;
    }
}

}  // namespace
