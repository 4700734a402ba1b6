#pragma once
// Text helpers of the base library.
//
// Date and time formats (chosen once, used everywhere):
//   Text::time(micros, TIME_FORMAT_FILE)   0: "YYYYMMDD_HHMMSS" local time;
//                                             upload file names, session times
//   Text::time(micros, TIME_FORMAT_STAMP)  1: "YYYY-MM-DDTHH:MM:SS" local time;
//                                             the configuration stamp
//   Text::date(tm, DATE_FORMAT_DATE)       0: "MM/DD/YYYY"; no blank, so it can
//                                             go into file names once the "/"
//                                             are replaced
//   Text::date(tm, DATE_FORMAT_DATE_TIME)  1: "MM/DD/YYYY HH:MM:SS"; date and
//                                             time split at the one blank (the
//                                             device record's date and time)
//   Text::date(tm, DATE_FORMAT_LOCAL)      2: "YYYY-MM-DD HH:MM:SS"; the tm is
//                                             taken as a local time
//   Text::date(tm, DATE_FORMAT_UTC)        3: "YYYY-MM-DDTHH:MM:SSZ"; the tm is
//                                             taken as UTC (model and thread
//                                             node stamps)
// split() keeps empty elements ("a,,b" gives three); callers skip them.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace NRV {

class Text {
public:
    enum TimeFormat { TIME_FORMAT_FILE = 0, TIME_FORMAT_STAMP = 1 };
    enum DateFormat {
        DATE_FORMAT_DATE = 0,
        DATE_FORMAT_DATE_TIME = 1,
        DATE_FORMAT_LOCAL = 2,
        DATE_FORMAT_UTC = 3,
    };

    // Whole-text number parsing: false unless the whole text (no blanks) is a
    // number of the type's range. Integers accept a leading sign where the
    // type has one; base 10 only.
    static bool parse(int8_t& value, const std::string& text);
    static bool parse(uint8_t& value, const std::string& text);
    static bool parse(int16_t& value, const std::string& text);
    static bool parse(uint16_t& value, const std::string& text);
    static bool parse(int32_t& value, const std::string& text);
    static bool parse(uint32_t& value, const std::string& text);
    static bool parse(int64_t& value, const std::string& text);
    static bool parse(uint64_t& value, const std::string& text);
    static bool parse(double& value, const std::string& text);
    // Hex digits of either case, optional "0x"; whole text.
    static bool parseHex(uint64_t& value, const std::string& text);
    static bool parseHex(uint32_t& value, const std::string& text);

    static std::string format(int64_t value);
    static std::string format(uint64_t value);
    static std::string format(int32_t value) { return format(static_cast<int64_t>(value)); }
    static std::string format(uint32_t value) { return format(static_cast<uint64_t>(value)); }
    // Lower-case hex, zero-padded to `width` digits.
    static std::string formatHex(uint64_t value, unsigned width = 0);
    // Lower-case hex of bytes, two digits each, no separator.
    static std::string formatHex(const uint8_t* bytes, std::size_t size);
    // printf into a text.
    static std::string printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Splits at every `separator`; `limit` > 0 stops after that many elements
    // (the last one holds the rest).
    static std::vector<std::string> split(const std::string& text, char separator, int limit = 0);
    static std::vector<std::string> split(const std::string& text, const std::string& separator, int limit = 0);
    static std::string join(const std::vector<std::string>& parts, const std::string& separator);
    static std::string trim(const std::string& text);
    static std::string toLowerCase(const std::string& text);
    static std::string toUpperCase(const std::string& text);
    static std::size_t count(const std::string& text, const std::string& what);
    static std::string replace(const std::string& text, const std::string& from, const std::string& to);
    // RFC 3986 unreserved characters stay, every other byte becomes %XX, so a
    // value can neither add query parameters nor end a request line.
    static std::string percentEncode(const std::string& text);
    // Outside text as a log line quotes it: its first LOG_QUOTE_BYTES bytes,
    // control bytes (a NUL, a line end) written as \xNN so that the text can
    // neither end the line early nor forge another, then "... (N bytes)"
    // when the text is longer. Keeps one hostile message from filling a log.
    static constexpr std::size_t LOG_QUOTE_BYTES = 256;
    static std::string forLog(const std::string& text);
    static bool startsWith(const std::string& text, const std::string& prefix);
    static bool endsWith(const std::string& text, const std::string& suffix);
    // Takes the next line (without its "\n" or "\r\n") from `text` at `offset`
    // and advances the offset; false at the end.
    static bool getLine(const std::string& text, std::size_t& offset, std::string& line);

    static std::string time(uint64_t micros, int format);
    static std::string date(const std::tm& tm, int format);
};

}  // namespace NRV
