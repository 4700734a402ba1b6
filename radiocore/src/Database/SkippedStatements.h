#pragma once
// Statements that the database layout cannot run (a table or column it does
// not have) are not sent at all; the first skip of each is noted at debug
// level so that the log is not filled with the same failure.
#include <string>

// Notes that `statement` was skipped because of `reason`; logs only the
// first time for each statement. True the first time.
bool noteSkippedStatement(const std::string& statement, const std::string& reason);
