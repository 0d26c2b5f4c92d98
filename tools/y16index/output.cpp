/*
 * Turns evaluated frames into table, JSON or CSV lines, and holds the text helpers for numbers,
 * UTF-8 and quoting. The writer prints its header with the first row, then judges each row against
 * its own copy of the limits and formats it. Write errors are not checked per row but gathered in
 * Finish, which therefore has to be called after the last row. Utf8Length is the base of both
 * byte-escaping functions, which step through a string by the length it returns.
 */
#include "output.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string FormatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest form of a double takes at most 24 characters, so 64 is ample. to_chars writes
    // no terminating NUL, which is why the string is built from the end pointer.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Decodes the sequence so that its value can be checked, not just its shape. For the bytes E2 82
// AC, n is 3 and code goes from 0x2 to 0x82 to 0x20AC, which is in range, so the result is 3. `i`
// must be less than s.size().
size_t Utf8Length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t n;
    uint32_t code;
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF, so they
    // are refused as lead bytes.
    if (c >= 0xc2 && c <= 0xdf) n = 2, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) n = 3, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, code = c & 0x07;
    else return 0;
    // Has to come before the loop, which reads up to n - 1 bytes past `i`; a sequence cut off by
    // the end of the string counts as malformed.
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

std::string HexByte(unsigned char byte) {
    const char* const digits = "0123456789ABCDEF";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

std::string Utf8WithHexBytes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8Length(s, i);
        if (n == 0) {
            out += HexByte(static_cast<unsigned char>(s[i]));
            // Advances by a single byte, so a valid character right after a bad byte is still
            // recognised.
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

namespace {

// JSON has no literal for NaN or infinity, so those become null.
std::string JsonNumber(double value) { return std::isfinite(value) ? FormatDouble(value) : "null"; }

// Quotes only fields that need it, doubling inner quotes: a"b becomes "a""b", while plain names
// pass unchanged.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Fixed decimals for reading, and the same words for the non-finite values as
// the CSV (printf would write "-nan" for some NaNs).
std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return FormatDouble(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Borrows `out`: the stream is flushed in Finish but never closed here, so it must outlive the
// writer.
class TextWriter : public Output {
public:
    TextWriter(std::FILE* out, Format format, const std::vector<std::string>& names, const std::vector<Limit>& limits,
               const std::string& label)
        : out(out), format(format), limits(limits), label(label) {
        // Widths count bytes, as printf's padding does. The starting value of 4 leaves room for
        // the heading "file".
        for (const std::string& name : names) fileWidth = std::max(fileWidth, static_cast<int>(name.size()));
    }

    void Add(const Row& row, const Frame&) override {
        // The header waits for the first row, so a run with no frame prints nothing.
        if (!headerDone) Header();
        headerDone = true;
        const IndexofY16& f = row.figures;
        const Verdict verdict = Judge(limits, f);
        const char* const word = verdict.Passed() ? "pass" : "fail";
        // The verdict holds indexes into `limits`, so it must be read against the same list that
        // Judge was given.
        const std::string failed = FailedText(limits, verdict);
        if (format == Format::Table) {
            std::fprintf(out, "%-*s %6llu %9d %10s %11s %14s %16s", fileWidth, row.file.c_str(),
                         static_cast<unsigned long long>(row.frame), f.halfDiff, Fixed(f.mean, 0).c_str(),
                         Fixed(f.stdDev, 4).c_str(), Fixed(f.nonUniformity, 6).c_str(),
                         Fixed(f.contrastToNoise, 4).c_str());
            if (!limits.empty() && verdict.Passed()) std::fputs(" pass", out);
            // The width of 7 matches the heading "verdict", which keeps the failed limits lined up
            // under theirs.
            if (!verdict.Passed()) std::fprintf(out, " %-7s %s", word, failed.c_str());
            std::fputc('\n', out);
        } else if (format == Format::Json) {
            std::fprintf(out,
                         "{\"file\":%s,\"frame\":%llu,\"halfDiff\":%d,\"mean\":%s,\"stdDev\":%s,"
                         "\"nonUniformity\":%s,\"contrastToNoise\":%s",
                         JsonString(row.file).c_str(), static_cast<unsigned long long>(row.frame), f.halfDiff,
                         JsonNumber(f.mean).c_str(), JsonNumber(f.stdDev).c_str(),
                         JsonNumber(f.nonUniformity).c_str(), JsonNumber(f.contrastToNoise).c_str());
            if (!label.empty()) std::fprintf(out, ",\"label\":%s", JsonString(label).c_str());
            if (!limits.empty()) {
                std::fprintf(out, ",\"verdict\":\"%s\",\"failed\":[", word);
                for (size_t k = 0; k < verdict.failed.size(); ++k)
                    std::fprintf(out, "%s%s", k > 0 ? "," : "", JsonString(limits[verdict.failed[k]].Name()).c_str());
                std::fputc(']', out);
            }
            std::fputs("}\n", out);
        } else {
            std::fprintf(out, "%s,%llu,%d,%s,%s,%s,%s", CsvField(row.file).c_str(),
                         static_cast<unsigned long long>(row.frame), f.halfDiff, FormatDouble(f.mean).c_str(),
                         FormatDouble(f.stdDev).c_str(), FormatDouble(f.nonUniformity).c_str(),
                         FormatDouble(f.contrastToNoise).c_str());
            // The optional columns must appear in the same order and under the same conditions as
            // in Header, or values would land under the wrong names.
            if (!label.empty()) std::fprintf(out, ",%s", CsvField(label).c_str());
            if (!limits.empty()) std::fprintf(out, ",%s,%s", word, CsvField(failed).c_str());
            std::fputc('\n', out);
        }
    }

    // The stream's error flag stays set after a failed write, so ferror catches failures from
    // earlier rows that the last flush alone would miss.
    std::string Finish() override { return std::fflush(out) == 0 && !std::ferror(out) ? "" : "cannot write the output"; }

private:
    void Header() {
        if (format == Format::Table) {
            std::fprintf(out, "%-*s %6s %9s %10s %11s %14s %16s", fileWidth, "file", "frame", "halfDiff", "mean",
                         "stdDev", "nonUniformity", "contrastToNoise");
            std::fputs(limits.empty() ? "\n" : " verdict failed\n", out);
        } else if (format == Format::Csv) {
            std::fprintf(out, "file,frame,halfDiff,mean,stdDev,nonUniformity,contrastToNoise%s%s\n",
                         label.empty() ? "" : ",label", limits.empty() ? "" : ",verdict,failed");
        }
    }

    std::FILE* out;
    Format format;
    std::vector<Limit> limits;
    std::string label;
    int fileWidth = 4;
    bool headerDone = false;
};

}  // namespace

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

std::unique_ptr<Output> TextOutput(std::FILE* out, Format format, const std::vector<std::string>& names,
                                   const std::vector<Limit>& limits, const std::string& label) {
    return std::make_unique<TextWriter>(out, format, names, limits, label);
}
