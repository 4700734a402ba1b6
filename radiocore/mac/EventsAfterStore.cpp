#include "Lora/EventsAfterStore.h"

#include <exception>
#include <memory>

#include "Database/LoraDatabase.h"

namespace Lora {

EventsAfterStore::~EventsAfterStore() {
    const std::shared_ptr<HeldEvents> events = m_hold.release();
    if (!events || events->empty()) return;
    ILoraDatabase* database = currentDatabase();
    try {
        if (database != nullptr) {
            database->connection().afterCommit([events] { mqttSendQueue().appendAll(*events); });
            return;
        }
    } catch (const std::exception&) {
        // Without room to wait for the commit the events go out at once.
    }
    mqttSendQueue().appendAll(*events);
}

}  // namespace Lora
