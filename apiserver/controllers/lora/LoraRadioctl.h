#pragma once
// How the LoRa controller talks to the network server: every read and change
// is one run of `radioctl` with an argument vector (no shell), whose answer
// is the console's JSON. Outside values (a JSON body, a profile id, an EUI)
// are single arguments; the console joins the words with blanks and splits
// them again, so words taken from a request path are checked first: a path
// word such as "all" or one with blanks would otherwise select another
// console command.
#include <string>
#include <vector>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace LoraRadioctl {

// The program, found on the search path.
extern const char* const PROGRAM;

// Hex digits, optionally grouped by "-", ":" or "." (an EUI as people write
// it): not empty, no other character, no separator at either end or twice
// in a row.
bool isHexString(const std::string& text);
// Decimal digits only, at most nine of them.
bool isPageNumber(const std::string& text);

// Runs radioctl -x <words>. The exit status (127 when the tool is missing).
int run(const std::vector<std::string>& words, std::string& output);
// One JSON document; false (result null) when the text is not JSON.
bool parseReply(const std::string& text, Json::Value& result);

// A read: true when radioctl exited 0 and printed JSON, which is the result.
// Failures are logged under `tag`.
bool query(const std::vector<std::string>& words, const char* tag, Json::Value& result);
// A long list: the console writes it into a fresh private file in "/tmp"
// (words + "json file <path>"), which is read here and removed; its text,
// not yet parsed. True when radioctl exited 0 and the file could be read.
bool readList(const std::vector<std::string>& words, const char* tag, std::string& list);
// A list's text read by readList parsed into `result`; a text that is no
// JSON is logged under `tag`.
bool parseList(const std::string& list, const char* tag, Json::Value& result);
// A change: whatever radioctl printed is parsed into the result, also after
// a failed run (a refusing console still prints its reply). False when the
// run failed.
bool change(const std::vector<std::string>& words, const char* tag, Json::Value& result);

// The answer to PUT and POST of a console change: success with the reply
// when its "status" is "success"; else 400 with its "message" (or, lacking
// one, its styled "data"); a reply with neither leaves the response as it
// is. `done` false answers 400 with the styled request data.
void evaluateChange(bool done, const Json::Value& data, const Json::Value& reply, API::Response& response);
// The same for DELETE: success without a result; `done` false answers 404
// with `objectWord` + path + " : " + the styled reply.
void evaluateRemoval(bool done, const std::string& objectWord, const std::string& path, const Json::Value& reply,
                     API::Response& response);

}  // namespace LoraRadioctl
}  // namespace GWX
}  // namespace NRV
