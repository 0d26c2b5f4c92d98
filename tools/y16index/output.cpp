#include "output.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string FormatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) { return std::isfinite(value) ? FormatDouble(value) : "null"; }

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void WriteTable(std::FILE* out, const std::vector<Row>& rows) {
    size_t width = 4;
    for (const Row& row : rows) width = std::max(width, row.file.size());
    std::fprintf(out, "%-*s %6s %9s %10s %11s %14s %16s\n", static_cast<int>(width), "file", "frame", "halfDiff",
                 "mean", "stdDev", "nonUniformity", "contrastToNoise");
    for (const Row& row : rows) {
        const IndexofY16& f = row.figures;
        std::fprintf(out, "%-*s %6zu %9d %10.0f %11.4f %14.6f %16.4f\n", static_cast<int>(width), row.file.c_str(),
                     row.frame, f.halfDiff, f.mean, f.stdDev, f.nonUniformity, f.contrastToNoise);
    }
}

}  // namespace

void WriteRows(std::FILE* out, Format format, const std::vector<Row>& rows) {
    if (format == Format::Table) {
        WriteTable(out, rows);
        return;
    }
    if (format == Format::Csv) std::fprintf(out, "file,frame,halfDiff,mean,stdDev,nonUniformity,contrastToNoise\n");
    for (const Row& row : rows) {
        const IndexofY16& f = row.figures;
        if (format == Format::Json) {
            std::fprintf(out,
                         "{\"file\":%s,\"frame\":%zu,\"halfDiff\":%d,\"mean\":%s,\"stdDev\":%s,"
                         "\"nonUniformity\":%s,\"contrastToNoise\":%s}\n",
                         JsonString(row.file).c_str(), row.frame, f.halfDiff, JsonNumber(f.mean).c_str(),
                         JsonNumber(f.stdDev).c_str(), JsonNumber(f.nonUniformity).c_str(),
                         JsonNumber(f.contrastToNoise).c_str());
        } else {
            std::fprintf(out, "%s,%zu,%d,%s,%s,%s,%s\n", CsvField(row.file).c_str(), row.frame, f.halfDiff,
                         FormatDouble(f.mean).c_str(), FormatDouble(f.stdDev).c_str(),
                         FormatDouble(f.nonUniformity).c_str(), FormatDouble(f.contrastToNoise).c_str());
        }
    }
}
