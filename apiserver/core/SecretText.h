#pragma once
// The stored secrets left out of an answer kept as text (a long list that a
// program wrote, see Response::setResultText): read into values to be
// cleaned, ten thousand rows take several times the text's size, and the
// process keeps much of that memory after the answer has gone.
#include <string>

#include "session/Response.h"

namespace NRV {
namespace API {
namespace SecretText {

// Leaves out of the response's result text the members that
// SecretMembers::leaveOut leaves out of its value for a GET of `path`, and
// lays out the rest as the text of the cleaned value would be: the answer is
// byte for byte the same. One pass over the text, into a copy no longer than
// it. False, and the response unchanged, when it holds no result text, when
// some secrets of `path` are no members (those texts are cleaned as values),
// or when the text is not in the answer's layout.
bool leaveOut(const std::string& path, Response& response);

}  // namespace SecretText
}  // namespace API
}  // namespace NRV
