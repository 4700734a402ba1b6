/*
 * Hands out the one database object, built on the first call.
 */
#include "Database.h"

Database& Database::instance() {
    static Database database;
    return database;
}
