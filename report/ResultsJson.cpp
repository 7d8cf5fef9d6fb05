/*
 * Holds a JSON value as a kind tag plus either text or a shared container, and writes it out
 * indented. Strings and numbers keep their text, and numbers are written verbatim, so the caller
 * decides the digits. Objects and arrays sit behind shared pointers, so copies of a value share
 * one container. jsonStringLiteral escapes strings and replaces bytes that are not valid UTF-8.
 */
#include "report/ResultsJson.h"

#include <cstdio>

ResultsJson ResultsJson::string(std::string text) {
    ResultsJson value;
    value.kind_ = Kind::String;
    value.text_ = std::move(text);
    return value;
}

ResultsJson ResultsJson::number(std::string text) {
    ResultsJson value;
    value.kind_ = Kind::Number;
    value.text_ = std::move(text);
    return value;
}

ResultsJson ResultsJson::null() { return ResultsJson{}; }

ResultsJson ResultsJson::object(Object members) {
    ResultsJson value;
    value.kind_ = Kind::Object;
    value.object_ = std::make_shared<Object>(std::move(members));
    return value;
}

ResultsJson ResultsJson::array(Array elements) {
    ResultsJson value;
    value.kind_ = Kind::Array;
    value.array_ = std::make_shared<Array>(std::move(elements));
    return value;
}

std::string ResultsJson::dump() const {
    std::string out;
    write(out, 0);
    return out;
}

static void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

// Each level indents two spaces, and members appear as key, " : ", value; empty containers stay on
// one line as {} or []. Members follow the Object's own iteration order.
void ResultsJson::write(std::string& out, int depth) const {
    switch (kind_) {
        case Kind::String: out += jsonStringLiteral(text_); return;
        case Kind::Number: out += text_; return;
        case Kind::Null: out += "null"; return;
        case Kind::Object: {
            if (object_->empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : *object_) {
                if (!first) out += ",\n";
                first = false;
                indent(out, depth + 1);
                out += jsonStringLiteral(key);
                out += " : ";
                member.write(out, depth + 1);
            }
            out += "\n";
            indent(out, depth);
            out += "}";
            return;
        }
        case Kind::Array: {
            if (array_->empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const auto& element : *array_) {
                if (!first) out += ",\n";
                first = false;
                indent(out, depth + 1);
                element.write(out, depth + 1);
            }
            out += "\n";
            indent(out, depth);
            out += "]";
            return;
        }
    }
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not one.
static size_t utf8SequenceLength(const std::string& text, size_t i) {
    // The checks follow UTF-8. Lead bytes 0x80 to 0xC1 and those above 0xF4 are rejected. After
    // 0xE0 and 0xF0 the second byte's lower bound is raised to exclude overlong forms. After 0xED
    // it is capped to exclude surrogates, and after 0xF4 it is capped to stay at or below
    // U+10FFFF.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, and this is checked before any of
    // its later bytes are read.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

std::string jsonStringLiteral(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            default: break;
        }
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
            continue;
        }
        const size_t length = utf8SequenceLength(text, i);
        // An invalid byte is replaced by one fixed three-byte sequence, and scanning resumes at
        // the next byte, so each stray byte of a broken sequence is replaced on its own.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += "\"";
    return out;
}
