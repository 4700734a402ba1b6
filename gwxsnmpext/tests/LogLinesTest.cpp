// Outside the agent (no log handler set up) the plug-in's lines go to
// standard error; each must end its own line, once.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "NrvLog.h"
#include "TestRoot.h"

// Standard error is pointed at a file for the three calls and then put back, so the file holds
// only the plug-in's lines. They must come out unchanged, apart from one added line end: a leading
// blank is kept, and a format that already ends in a newline gets no second one.
TEST(PluginLogLines, EachEndsWithOneNewlineOnStandardError) {
    const std::string path = NRV::Paths::map("/tmp/plugin-stderr.log");
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Anything the test binary already buffered for standard error is flushed first, so it lands
    // on the real stream and not in the file.
    std::fflush(stderr);
    // A duplicate of the real standard error is kept so it can be restored with dup2 after the
    // calls.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    gwxsnmp::log(LOG_ERR, " curl_easy_perform failed");
    gwxsnmp::log(LOG_WARNING, "problem encountered in %s: unknown column\n", "nrvNiTable");
    gwxsnmp::log(LOG_DEBUG, "nrv_jsondb:  executing [%s] request", "http://localhost/api?fields=dns");
    // Flushing before the restore makes any lines still buffered reach the file rather than the
    // restored stream.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    // The file is read back by the same board path that was mapped for writing it.
    EXPECT_EQ(" curl_easy_perform failed\n"
              "problem encountered in nrvNiTable: unknown column\n"
              "nrv_jsondb:  executing [http://localhost/api?fields=dns] request\n",
              NRV::Testing::readBoardFile("/tmp/plugin-stderr.log"));
}
