#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace y16tool {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8Length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t n;
    uint32_t code;
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) n = 2, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) n = 3, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, code = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3f);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return n;
}

// \xNN
std::string HexByte(unsigned char byte) {
    const char* const digits = "0123456789ABCDEF";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

// The length of the UTF-8 sequence at s[i] if it is a character XML 1.0
// allows, or 0: no C0 controls but tab and line ends, no U+FFFE or U+FFFF.
size_t XmlCharLength(const std::string& s, size_t i) {
    const size_t n = Utf8Length(s, i);
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    if (n == 1 && lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return 0;
    if (n == 3 && s.compare(i, 2, "\xEF\xBF") == 0 && static_cast<unsigned char>(s[i + 2]) >= 0xBE)
        return 0;
    return n;
}

// C0 controls, DEL, and the C1 controls (U+0080 to U+009F), which some
// terminals obey as escape sequences too; `n` is the character's length.
bool IsControl(const std::string& s, size_t i, size_t n) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    return n == 1 ? lead < 0x20 || lead == 0x7f
                  : n == 2 && lead == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
}

// `s` with every byte of an invalid UTF-8 sequence, and of each character
// `hidden` picks (if given), as \xNN; with `doubleBackslash`, a backslash as
// \\, so that a literal "\xNN" stays apart from the byte.
std::string WithHexBytes(const std::string& s, bool (*hidden)(const std::string&, size_t, size_t),
                         bool doubleBackslash) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8Length(s, i);
        if (doubleBackslash && s[i] == '\\') {
            out += "\\\\";
            ++i;
        } else if (n == 0 || (hidden && hidden(s, i, n))) {
            for (const size_t end = i + std::max<size_t>(n, 1); i < end; ++i)
                out += HexByte(static_cast<unsigned char>(s[i]));
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace

char* FormatDoubleAt(char* at, double value) {
    if (std::isnan(value)) return std::copy_n("nan", 3, at);
    if (std::isinf(value))
        return value > 0 ? std::copy_n("inf", 3, at) : std::copy_n("-inf", 4, at);
    return std::to_chars(at, at + kDoubleTextBytes, value).ptr;
}

std::string FormatDouble(double value) {
    char text[kDoubleTextBytes];
    return std::string(text, FormatDoubleAt(text, value));
}

std::string Utf8WithHexBytes(const std::string& s) { return WithHexBytes(s, nullptr, true); }

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = Utf8Length(s, i);
        char escape[8];
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string XmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t length = XmlCharLength(s, i);
        if (length == 0) {
            out += HexByte(static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        switch (s[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // So that a literal "\xNN" stays apart from the byte.
            case '\\': out += "\\\\"; break;
            // Kept as references so that attribute values keep them.
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out.append(s, i, length);
        }
        i += length;
    }
    return out;
}

std::string TerminalText(const std::string& s) { return WithHexBytes(s, IsControl, false); }

std::string CountOf(uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string TrimmedEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string UsageLine(const char* name, const char* argument, const char* help, size_t column) {
    std::string head = std::string("  ") + name + (argument ? std::string(" ") + argument : "");
    head.resize(std::max(column, head.size() + 1), ' ');
    std::string text = help;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += column + 1)
        text.insert(at + 1, std::string(column, ' '));
    return head + text + "\n";
}

std::string HtmlText(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace y16tool
