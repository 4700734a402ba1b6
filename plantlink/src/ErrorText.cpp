/*
 * Formats error messages through a fixed stack buffer into an optional caller string.
 */
#include "ErrorText.h"

#include <cstdarg>
#include <cstdio>

namespace NRV {
namespace PlantLink {

void setErrorText(std::string* error, const char* format, ...) {
    if (error == nullptr) return;
    char buffer[256];
    // Starts empty, so the caller gets an empty text if vsnprintf fails.
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    error->assign(buffer);
}

}  // namespace PlantLink
}  // namespace NRV
