#include "core/SecretText.h"

#include <cstring>
#include <utility>
#include <vector>

#include <nrv/DefaultJson.h>

#include "core/SecretMembers.h"
#include "session/PlainJsonScan.h"
#include "session/StyledLayout.h"

namespace NRV {
namespace API {
namespace SecretText {

namespace {

using StyledLayout::StyledOutput;

// Copies a result text without its secret members. Strings, numbers and
// literals are copied as they are written; brackets, line breaks and
// indentation are laid out anew by the answer's own layout, so that an object
// that loses all its members is written "{}" as the value writer writes it.
// The open objects and arrays are kept in a list rather than in calls: any
// nesting fits the request thread's stack.
class SecretFreeCopy : private StyledOutput {
public:
    SecretFreeCopy(SecretMembers::Places& places, const std::string& text, std::string& out)
        : StyledOutput(out, Response::STYLED_RESULT_DEPTH, false),
          m_places(places),
          m_at(text.data()),
          m_end(text.data() + text.size()) {}

    bool copy() {
        Next next = VALUE;
        for (;;) {
            skipPlainJsonSpace(m_at, m_end);
            bool read = false;
            switch (next) {
                case VALUE: read = readValue(next); break;
                case MEMBER: read = readMember(next); break;
                case AFTER:
                    if (m_open.empty()) return m_at == m_end;
                    read = readAfterValue(next);
                    break;
            }
            if (!read) return false;
        }
    }

private:
    enum Next { VALUE, MEMBER, AFTER };

    struct Open {
        bool object;
        // Its member's name is the last of the places (kept members only).
        bool entered;
        // An object's bracket and line are written with its first kept
        // member: without one it is "{}".
        bool written;
    };

    bool readValue(Next& next) {
        if (m_at == m_end) return false;
        const bool named = m_named;
        m_named = false;
        const char first = *m_at;
        if (first == '{' || first == '[') {
            const char close = first == '{' ? '}' : ']';
            ++m_at;
            skipPlainJsonSpace(m_at, m_end);
            if (m_at != m_end && *m_at == close) {
                ++m_at;
                m_out += first;
                m_out += close;
                m_lineBegun = false;
                next = AFTER;
                return true;
            }
            if (named) m_places.enter(m_name);
            m_open.push_back({first == '{', named, false});
            if (first == '{') {
                next = MEMBER;
                return true;
            }
            open('[');
            m_open.back().written = true;
            beginElement();
            next = VALUE;
            return true;
        }
        const char* const begin = m_at;
        if (!skipScalar()) return false;
        m_out.append(begin, m_at);
        m_lineBegun = false;
        next = AFTER;
        return true;
    }

    bool readMember(Next& next) {
        if (m_at == m_end || *m_at != '"') return false;
        const char* const quoted = m_at;
        if (!skipString()) return false;
        const char* const quotedEnd = m_at;
        std::string name;
        if (!readName(quoted, quotedEnd, name)) return false;
        skipPlainJsonSpace(m_at, m_end);
        if (m_at == m_end || *m_at != ':') return false;
        ++m_at;
        skipPlainJsonSpace(m_at, m_end);
        if (m_places.isSecret(name)) {
            next = AFTER;
            return skipValue();
        }
        Open& object = m_open.back();
        if (object.written) {
            m_out += ',';
        } else {
            open('{');
            object.written = true;
        }
        beginQuotedMember(quoted, quotedEnd);
        m_name = std::move(name);
        m_named = true;
        next = VALUE;
        return true;
    }

    bool readAfterValue(Next& next) {
        if (m_at == m_end) return false;
        const Open current = m_open.back();
        if (*m_at == ',') {
            ++m_at;
            if (current.object) {
                next = MEMBER;
            } else {
                m_out += ',';
                beginElement();
                next = VALUE;
            }
            return true;
        }
        if (*m_at != (current.object ? '}' : ']')) return false;
        ++m_at;
        if (current.written)
            close(current.object ? '}' : ']');
        else
            m_out += "{}";
        m_lineBegun = false;
        if (current.entered) m_places.leave();
        m_open.pop_back();
        next = AFTER;
        return true;
    }

    void beginElement() {
        newLine();
        m_lineBegun = true;
    }

    // A name as the value reader reads it: written with escapes only where
    // the name holds characters that need them.
    static bool readName(const char* quoted, const char* end, std::string& name) {
        if (std::memchr(quoted, '\\', static_cast<std::size_t>(end - quoted)) == nullptr) {
            name.assign(quoted + 1, end - 1);
            return true;
        }
        Json::Value value;
        std::string errors;
        if (!NRV::parseJson(quoted, end, value, errors) || !value.isString()) return false;
        name = value.asString();
        return true;
    }

    // Past the string at `m_at`, its escapes included.
    bool skipString() {
        for (const char* c = m_at + 1; c != m_end; ++c) {
            if (*c == '\\') {
                if (++c == m_end) return false;
            } else if (*c == '"') {
                m_at = c + 1;
                return true;
            }
        }
        return false;
    }

    bool skipScalar() {
        if (m_at == m_end) return false;
        if (*m_at == '"') return skipString();
        const char* const begin = m_at;
        while (m_at != m_end && !endsScalar(*m_at)) ++m_at;
        return m_at != begin;
    }

    static bool endsScalar(char c) {
        return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' ||
               c == '[' || c == '"' || c == ':';
    }

    // Past a whole value, counting brackets instead of calling down.
    bool skipValue() {
        std::size_t depth = 0;
        do {
            skipPlainJsonSpace(m_at, m_end);
            if (m_at == m_end) return false;
            const char c = *m_at;
            if (c == '{' || c == '[') {
                ++depth;
                ++m_at;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return false;
                --depth;
                ++m_at;
            } else if (c == ',' || c == ':') {
                if (depth == 0) return false;
                ++m_at;
            } else if (!skipScalar()) {
                return false;
            }
        } while (depth > 0);
        return true;
    }

    SecretMembers::Places& m_places;
    const char* m_at;
    const char* const m_end;
    std::vector<Open> m_open;
    // The name of the kept member whose value comes next.
    std::string m_name;
    bool m_named = false;
};

}  // namespace

bool leaveOut(const std::string& path, Response& response) {
    const std::string* text = response.styledResult();
    if (text == nullptr) return false;
    SecretMembers::Places places(path);
    if (!places.membersOnly()) return false;
    std::string cleaned;
    // Never longer than the text: a single allocation.
    cleaned.reserve(text->size());
    if (!SecretFreeCopy(places, *text, cleaned).copy()) return false;
    response.setStyledResult(std::move(cleaned));
    return true;
}

}  // namespace SecretText
}  // namespace API
}  // namespace NRV
