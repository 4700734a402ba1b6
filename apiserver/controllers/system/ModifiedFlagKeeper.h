#pragma once
// Sets the configuration's unsaved-changes flag back to what it was when an
// operation began: the account and role changes are saved at once and leave
// nothing pending, whatever happens in between.
#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

class ModifiedFlagKeeper {
public:
    ModifiedFlagKeeper() : m_modified(Database::instance().isModified()) {}
    ~ModifiedFlagKeeper() { Database::instance().setModified(m_modified); }
    ModifiedFlagKeeper(const ModifiedFlagKeeper&) = delete;
    ModifiedFlagKeeper& operator=(const ModifiedFlagKeeper&) = delete;

private:
    bool m_modified;
};

}  // namespace GWX
}  // namespace NRV
