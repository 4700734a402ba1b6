#include "TestRoot.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace Testing {

std::string createPrivateRoot() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string itself becomes the
    // created path; an empty TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nrv-root-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot create a private root");
    ::setenv("NRV_ROOT", pattern.c_str(), 1);
    return pattern;
}

std::string createNestedRoot(const std::string& name) {
    // mapIntoRoot throws first when no private root is current, so the nested folder always lands
    // inside one.
    std::string pattern = mapIntoRoot("/" + name + "-XXXXXX");
    if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot create a root inside " + Paths::root());
    return pattern;
}

// Saves the current root before the check so the destructor can restore it; a root that is not
// private throws before NRV_ROOT changes.
ScopedRoot::ScopedRoot(const std::string& root) : m_outer(Paths::root()) {
    if (!isPrivateRoot(root)) throw std::runtime_error("no private root at " + root);
    ::setenv("NRV_ROOT", root.c_str(), 1);
}

ScopedRoot::~ScopedRoot() { ::setenv("NRV_ROOT", m_outer.c_str(), 1); }

void removeTree(const std::string& path) {
    // Any path shorter than eight characters is ignored, so "/", "/tmp" or an empty string is
    // never removed.
    if (path.size() < 8) return;  // never anything near "/"
    System::execute("rm", {"-rf", "--", path});
}

namespace {

// Set by giveEachTestARootOfItsOwn and returned by programRoot; empty before that call.
std::string programRootPath;

// gtest reports suite start, test start, test end and suite end in nesting order, so the stack of
// entered roots unwinds in the same order it grew.
class RootPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit RootPerTest(std::string programRoot) : m_programRoot(std::move(programRoot)) {}

    void OnTestSuiteStart(const ::testing::TestSuite& suite) override { enter("suite", suite.name()); }
    void OnTestStart(const ::testing::TestInfo& test) override {
        enter("test", std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { leave(); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { leave(); }

private:
    // Beside each other in the program's root rather than nested, so that
    // socket paths inside a test's root stay as short as in the program's.
    void enter(const std::string& kind, const std::string& what) {
        std::string pattern = m_programRoot + "/" + kind + "-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            // A test run in another test's root would prove nothing.
            std::fprintf(stderr, "test main: no root of its own for %s, refusing to run\n", what.c_str());
            std::exit(2);
        }
        // Records the root in force before this one, so leave restores the suite's root after each
        // test and the program's root after the suite.
        m_entered.emplace_back(Paths::root(), pattern);
        ::setenv("NRV_ROOT", pattern.c_str(), 1);
    }

    void leave() {
        // An end with no matching start leaves NRV_ROOT as it is.
        if (m_entered.empty()) return;
        // Copied rather than referenced, because pop_back destroys the element.
        const std::pair<std::string, std::string> entered = m_entered.back();
        m_entered.pop_back();
        ::setenv("NRV_ROOT", entered.first.c_str(), 1);
        // NRV_ROOT already points back out when the folder is removed, so nothing that follows
        // resolves board paths into it.
        if (std::getenv("NRV_KEEP_ROOT") == nullptr) removeTree(entered.second);
    }

    const std::string m_programRoot;
    // The root before each entered one, and the entered one, innermost last.
    std::vector<std::pair<std::string, std::string>> m_entered;
};

}  // namespace

void giveEachTestARootOfItsOwn(const std::string& programRoot) {
    // Kept so that programRoot can still return the program's root after NRV_ROOT has moved into a
    // test's folder.
    programRootPath = programRoot;
    ::testing::UnitTest::GetInstance()->listeners().Append(new RootPerTest(programRoot));
}

const std::string& programRoot() { return programRootPath; }

static std::string directoryOf(const std::string& path) {
    // "/a/b" gives "/a", "/a" gives "", and a name without a slash gives ".".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool isPrivateRoot(const std::string& root) {
    // realpath resolves links, "//" and "/.", so every spelling of the machine's root yields "/".
    // A missing path makes realpath fail, so it counts as not private.
    char* resolved = root.empty() ? nullptr : ::realpath(root.c_str(), nullptr);
    const bool privateRoot = resolved != nullptr && std::string(resolved) != "/";
    std::free(resolved);
    return privateRoot;
}

std::string mapIntoRoot(const std::string& boardPath) {
    if (!isPrivateRoot(Paths::root())) throw std::runtime_error("no private root for " + boardPath);
    return Paths::map(boardPath);
}

static void writeWholeFile(const std::string& path, const std::string& content, unsigned mode) {
    // Creates the parent folders first, so a board path can be written into a fresh root at once.
    Paths::makeDirectories(directoryOf(path));
    if (!System::writeFileAtomic(path, content, mode)) throw std::runtime_error("cannot write " + path);
}

void writeBoardFile(const std::string& boardPath, const std::string& content, unsigned mode) {
    writeWholeFile(mapIntoRoot(boardPath), content, mode);
}

void writeFileInRoot(const std::string& root, const std::string& boardPath, const std::string& content,
                     unsigned mode) {
    if (!isPrivateRoot(root)) throw std::runtime_error("no private root for " + boardPath);
    // The root is joined by plain concatenation, so boardPath has to begin with a slash.
    writeWholeFile(root + boardPath, content, mode);
}

std::string readBoardFile(const std::string& boardPath) {
    std::string content;
    System::readFile(mapIntoRoot(boardPath), content);
    return content;
}

std::string readFileInRoot(const std::string& root, const std::string& boardPath) {
    if (!isPrivateRoot(root)) throw std::runtime_error("no private root for " + boardPath);
    std::string content;
    System::readFile(root + boardPath, content);
    return content;
}

void removeBoardPath(const std::string& boardPath) { System::execute("rm", {"-rf", "--", mapIntoRoot(boardPath)}); }

void installRecordingTool(const std::string& boardPath, const std::string& output, int exitCode) {
    // The name is the last path component: "/usr/bin/ip" logs to calls/ip.log. Without a slash,
    // rfind gives npos and npos plus one wraps to 0, so the whole path is the name.
    const std::string name = boardPath.substr(boardPath.rfind('/') + 1);
    const std::string log = Paths::root() + "/calls/" + name + ".log";
    Paths::makeDirectories(Paths::root() + "/calls");
    std::string script = "#!/bin/sh\n";
    // "$*" joins the arguments with single spaces, so arguments that contain spaces cannot be told
    // apart in the log.
    script += "echo \"$*\" >> " + System::shellQuote(log) + "\n";
    // printf '%s' writes the output byte for byte with no added line feed; an empty output adds no
    // line at all.
    if (!output.empty()) script += "printf '%s' " + System::shellQuote(output) + "\n";
    script += "exit " + std::to_string(exitCode) + "\n";
    writeBoardFile(boardPath, script, 0755);
}

std::string recordedCalls(const std::string& name) {
    std::string content;
    System::readFile(Paths::root() + "/calls/" + name + ".log", content);
    return content;
}

void setRecordedToolExit(const std::string& name, int status) {
    writeBoardFile("/calls/" + name + ".exit", std::to_string(status) + "\n");
}

std::vector<std::string> recordedCallWords(const std::string& name) {
    std::string call = recordedCalls(name);
    // Drops the final line feed so the last word does not carry it.
    if (!call.empty() && call.back() == '\n') call.pop_back();
    return Text::split(call, ' ');
}

bool isStoredUploadPath(const std::string& path, const std::string& name) {
    const std::string folder = Paths::root() + "/var/tmp/upload.";
    const std::size_t randomPart = 6;  // the letters that make the folder's name fresh
    // Checks the exact length, the folder prefix, that the first slash after the prefix sits
    // exactly six characters in, and then the name. For "a.bin" the path must be
    // <root>/var/tmp/upload.XXXXXX/a.bin, with any six characters other than a slash in place of
    // XXXXXX.
    return path.size() == folder.size() + randomPart + 1 + name.size() && path.rfind(folder, 0) == 0 &&
           path.find('/', folder.size()) == folder.size() + randomPart &&
           path.compare(folder.size() + randomPart + 1, std::string::npos, name) == 0;
}

std::size_t countLines(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    std::size_t start = 0;
    // A trailing line feed adds no empty last line, because the loop stops once start reaches the
    // end: countLines("a\n\na\n", "a") is 2, and counting "" finds the one empty line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, line) == 0) ++count;
        start = end + 1;
    }
    return count;
}

std::vector<std::vector<std::string>> recordedArgv(const std::string& name) {
    const std::string record = readBoardFile("/calls/" + name + ".argv");
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only fields ended by a NUL are kept; any bytes after the last NUL are dropped.
    for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(record.substr(start, end - start));
    std::vector<std::vector<std::string>> calls;
    for (std::size_t i = 0; i < fields.size();) {
        uint64_t count = 0;
        // Stops at a count that does not parse or that claims more fields than remain. Fields
        // {"2","x","y","1"} give one call {x, y}: the last count asks for 1 field where 0 remain.
        if (!Text::parse(count, fields[i++]) || count > fields.size() - i) break;
        calls.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i),
                           fields.begin() + static_cast<std::ptrdiff_t>(i + count));
        i += count;
    }
    return calls;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(folder);
    }
    // Sorted because readdir returns entries in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> boardFolderEntries(const std::string& boardPath) {
    std::vector<std::string> names = folderEntries(mapIntoRoot(boardPath));
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    return names;
}

std::vector<std::string> filesInFoldersAt(const std::string& boardPath, const std::string& prefix) {
    std::vector<std::string> files;
    for (const std::string& folder : folderEntries(mapIntoRoot(boardPath))) {
        // rfind from position 0 matches only at the start, so this is a prefix test and an empty
        // prefix takes every entry. An entry that is a plain file cannot be opened as a folder and
        // adds nothing.
        if (folder.rfind(prefix, 0) != 0) continue;
        for (const std::string& name : folderEntries(mapIntoRoot(boardPath + "/" + folder)))
            files.push_back(folder + "/" + name);
    }
    return files;
}

std::vector<std::string> filesNamedInFoldersAt(const std::string& boardPath, const std::string& fileName) {
    std::vector<std::string> paths;
    for (const std::string& file : filesInFoldersAt(boardPath, ""))
        if (file.compare(file.find('/') + 1, std::string::npos, fileName) == 0) paths.push_back(boardPath + "/" + file);
    return paths;
}

}  // namespace Testing
}  // namespace NRV
