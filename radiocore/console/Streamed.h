#pragma once

#include <sstream>
#include <string>

// The text a value prints as on a stream (numbers, JSON values, ...).
template <typename T>
std::string streamed(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}
