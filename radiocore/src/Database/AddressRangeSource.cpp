// The address-range list's way to the process-wide database.
#include <memory>

#include "Database/AddressRangeList.h"
#include "Database/LoraDatabase.h"

namespace AddressRangeList {

RangeSource MemoryList::databaseRanges() {
    // With no current database the source gives no reader, and load adds nothing.
    return []() -> std::function<RangeRow()> {
        ILoraDatabase* database = currentDatabase();
        if (database == nullptr) return nullptr;
        auto client = std::make_shared<LoraDatabase::RangeClient>(&database->connection(), RangeRow::SELECT_ALL);
        // The reader holds the client, keeping it alive between rows.
        return [client]() { return client->readRow(); };
    };
}

}  // namespace AddressRangeList
