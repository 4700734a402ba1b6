#pragma once
// Conversions of result columns (always read as text, NULL as "") into the
// fields of row records.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Database/Nullable.h"

namespace ColumnText {

// A row id: the text as an unsigned decimal number.
int32_t rowId(const std::string& text);
// A signed decimal number; 0 for an empty column.
int64_t integer(const std::string& text);
// True when the decimal value is not zero (an empty column gives false).
bool boolean(const std::string& text);
// The text parsed as JSON by the default reader; errors are ignored and the
// value keeps what was read before them (null when nothing was).
Json::Value json(const std::string& text);

// A non-empty column sets the field (its signed decimal value cut to the
// field's width); an empty one leaves it untouched.
template <typename T>
void readNullable(Nullable<T>& field, const std::string& text) {
    if (!text.empty()) field.setValue(static_cast<T>(integer(text)));
}
void readNullable(Nullable<float>& field, const std::string& text);

}  // namespace ColumnText
