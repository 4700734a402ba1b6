#pragma once
// Writing a whole text through an open descriptor, for the writers that
// choose their own flushing (one file at a time or many at once).
#include <cstddef>
#include <string>

namespace NRV {

// Writes every byte of `text`, retrying short writes and interrupted calls.
// False with errno kept when the descriptor refuses.
bool writeWhole(int descriptor, const char* data, std::size_t length);
bool writeWhole(int descriptor, const std::string& text);

}  // namespace NRV
