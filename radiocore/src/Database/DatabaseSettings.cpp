#include "Database/DatabaseSettings.h"

DatabaseSettings& databaseSettings() {
    static DatabaseSettings settings;
    return settings;
}
