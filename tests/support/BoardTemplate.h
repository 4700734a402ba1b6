#pragma once
// The board files of a private root come from a template that the build lays
// out once with scripts/lay-out-root (and, for a second template, seeds with
// scripts/seed-admin): copying it costs no process, where the scripts cost
// hundreds per test. The templates are made in tests/CMakeLists.txt.
#include <map>
#include <string>

namespace NRV {
namespace Testing {

// The administrator's password in the seeded template.
extern const char* const SEEDED_ADMIN_PASSWORD;

// Lays the board files into the current root as scripts/lay-out-root does:
// files the root already has are kept (an empty file counts as missing), the
// PAM service files and module are written anew, and the owner-only and
// PAM folders get their modes.
void copyBoardLayout();
// The same into `root`, a root other than the current one (a second server
// of a test, beside the test's own root).
void copyBoardLayout(const std::string& root);
// The same with the administrator "admin" seeded with `password`, as
// scripts/seed-admin would leave it run today. False, having copied nothing,
// when the template cannot stand in for the script: another password, or a
// root that already holds account files, a configuration or a default
// layer of its own.
bool copySeededBoardLayout(const std::string& password);
// The environment apiserver needs in the current root (scripts/api-env's
// output, computed once by the build).
std::map<std::string, std::string> apiEnvironment();

}  // namespace Testing
}  // namespace NRV
