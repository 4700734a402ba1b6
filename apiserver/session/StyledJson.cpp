/*
 * Writes a JSON value, or a response envelope, as the library's styled text by walking the value
 * directly with the shared StyledOutput layout and appending to the caller's string. Writer
 * returns false as soon as it meets a comment. The public functions then cut the text back to
 * where they began and append the library's own toStyledString text instead. A response may hold
 * its result as ready styled text. That text is placed as the "result" member where name order
 * puts it, or after all members when no name sorts after it.
 */
#include "session/StyledJson.h"

#include "session/StyledLayout.h"

namespace NRV {
namespace API {

namespace {

using StyledLayout::namesInOrder;
using StyledLayout::StyledOutput;

// Compared with member names through namesInOrder, so the styled result lands where the library
// would place a "result" member.
const char RESULT_NAME[] = "result";

bool hasComment(const Json::Value& value) {
    return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
           value.hasComment(Json::commentAfter);
}

// A value written from its JSON value, no member looked up.
class Writer : private StyledOutput {
public:
    explicit Writer(std::string& out) : StyledOutput(out, 0, true) {}

    // False when a value carries a comment: those are left to the library.
    // `styledResult`, when given, is written as the root's "result" member.
    bool writeRoot(const Json::Value& value, const std::string* styledResult = nullptr) {
        // With a styled result, the root must be an object with no comment of its own, and
        // writeObject inserts the text among its members.
        if (styledResult != nullptr) return value.isObject() && !hasComment(value) && writeObject(value, styledResult);
        return write(value);
    }

private:
    // False as soon as any nested value carries a comment; the caller then discards everything
    // written so far.
    bool write(const Json::Value& value) {
        if (hasComment(value)) return false;
        switch (value.type()) {
            case Json::nullValue: m_out += "null"; return true;
            case Json::intValue: appendNumber(value.asLargestInt()); return true;
            case Json::uintValue: appendNumber(value.asLargestUInt()); return true;
            case Json::realValue: m_out += Json::valueToString(value.asDouble()); return true;
            case Json::booleanValue: m_out += value.asBool() ? "true" : "false"; return true;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                value.getString(&begin, &end);
                appendQuoted(begin, end);
                return true;
            }
            case Json::arrayValue: return writeArray(value);
            case Json::objectValue: return writeObject(value);
        }
        return true;
    }

    bool writeArray(const Json::Value& value) {
        if (value.empty()) {
            m_out += "[]";
            return true;
        }
        open('[');
        // Iterated, not indexed: an index is a look-up.
        const Json::Value::const_iterator end = value.end();
        for (Json::Value::const_iterator element = value.begin(); element != end;) {
            // Every element starts its own line, and marking the line begun keeps a nested
            // container from breaking it a second time.
            if (!m_lineBegun) newLine();
            m_lineBegun = true;
            if (!write(*element)) return false;
            m_lineBegun = false;
            if (++element != end) m_out += ',';
        }
        close(']');
        return true;
    }

    bool writeObject(const Json::Value& value, const std::string* styledResult = nullptr) {
        if (value.empty() && styledResult == nullptr) {
            m_out += "{}";
            return true;
        }
        open('{');
        // sizeof counts the terminating NUL, so the name spans its 6 letters only.
        const char* const resultEnd = RESULT_NAME + sizeof RESULT_NAME - 1;
        bool first = true;
        for (Json::Value::const_iterator member = value.begin(); member != value.end(); ++member) {
            const char* end = nullptr;
            const char* name = member.memberName(&end);
            // Inserted before the first member whose name sorts after "result". For example, with
            // members "id" and "status", "id" is written first and the result goes just before
            // "status".
            if (styledResult != nullptr && namesInOrder(RESULT_NAME, resultEnd, name, end)) {
                writeStyledMember(RESULT_NAME, resultEnd, *styledResult, first);
                // Cleared so the result is written once and not again after the loop.
                styledResult = nullptr;
            }
            if (!first) m_out += ',';
            first = false;
            beginMember(name, end);
            if (!write(*member)) return false;
        }
        // Reached when no member sorts after "result", including an empty envelope, which is why
        // the empty shortcut above requires no styled result.
        if (styledResult != nullptr) writeStyledMember(RESULT_NAME, resultEnd, *styledResult, first);
        close('}');
        return true;
    }

    void writeStyledMember(const char* name, const char* end, const std::string& styled, bool& first) {
        if (!first) m_out += ',';
        first = false;
        beginMember(name, end);
        m_out += styled;
        // The styled text ends mid-line, so whatever follows starts a new line.
        m_lineBegun = false;
    }
};

}  // namespace

std::string styledJson(const Json::Value& value) {
    std::string text;
    appendStyledJson(value, text);
    return text;
}

void appendStyledJson(const Json::Value& value, std::string& text) {
    // Remembered so a failed direct write leaves no partial text in front of the library's output.
    const std::size_t start = text.size();
    if (Writer(text).writeRoot(value)) {
        text += '\n';
        return;
    }
    text.resize(start);
    text += value.toStyledString();
}

std::string styledJson(const Response& response) {
    std::string text;
    appendStyledJson(response, text);
    return text;
}

void appendStyledJson(const Response& response, std::string& text) {
    const std::string* styledResult = response.styledResult();
    if (styledResult == nullptr) {
        // Without a result kept as text, the response is written as the plain value it is.
        appendStyledJson(static_cast<const Json::Value&>(response), text);
        return;
    }
    const std::size_t start = text.size();
    if (Writer(text).writeRoot(response, styledResult)) {
        text += '\n';
        return;
    }
    text.resize(start);
    // The library cannot splice text in, so a copy of the envelope gets the result back as a value
    // and is written whole.
    Json::Value envelope = response;
    envelope[Response::KEY_RESULT] = response.getResult();
    text += envelope.toStyledString();
}

}  // namespace API
}  // namespace NRV
