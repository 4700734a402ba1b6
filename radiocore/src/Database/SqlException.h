#pragma once
// The exception of the SQL layer. Nothing in the layer throws it today;
// database operations still guard their statements with a handler for it.
#include "Database/Exception.h"

namespace SqlDb {

class Exception : public ::Exception {
public:
    using ::Exception::Exception;
};

}  // namespace SqlDb
