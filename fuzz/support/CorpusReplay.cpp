// Replays a fuzz target's saved corpus in the regular build: every input
// that once ran clean under the sanitizers must still run without a crash.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> corpusFiles(const std::string& folder) {
    std::vector<std::string> files;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return files;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") files.push_back(folder + "/" + name);
    }
    ::closedir(directory);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

TEST(NRV_FUZZ_SUITE, EverySavedInputRunsClean) {
    const std::vector<std::string> files = corpusFiles(NRV_FUZZ_CORPUS);
    ASSERT_FALSE(files.empty()) << "no corpus in " << NRV_FUZZ_CORPUS;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> input = readFile(path);
        // An empty vector's data() may be null; the fuzzer never passes null.
        const uint8_t none = 0;
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size()));
    }
}

}  // namespace
