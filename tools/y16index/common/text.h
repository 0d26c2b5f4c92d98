// Text as the outputs write it: numbers that read back exactly, and names
// (which may hold any bytes) made safe for JSON, XML, HTML and UTF-8 stores.
#ifndef Y16INDEX_TOOL_COMMON_TEXT_H
#define Y16INDEX_TOOL_COMMON_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace y16tool {

// The shortest text that reads back to the same double; "nan", "inf", "-inf"
// for the non-finite ones.
std::string FormatDouble(double value);
// The same text written at `at`, which has room for kDoubleTextBytes; returns
// its end.
constexpr size_t kDoubleTextBytes = 32;
char* FormatDoubleAt(char* at, double value);

// `s` as valid UTF-8 for stores that require it: each byte that is not part
// of a UTF-8 character becomes the text \xNN, so the name stays recognisable,
// and a backslash becomes \\, so that no two names give the same text.
std::string Utf8WithHexBytes(const std::string& s);

// A JSON string literal. Bytes that are not valid UTF-8 (file names may hold
// any bytes) become \udc80 to \udcff, as Python's surrogateescape reads them.
std::string JsonString(const std::string& s);

// Text made safe for XML content and attribute values: markup characters
// become references; bytes that are not valid UTF-8, and characters XML 1.0
// does not allow, become the visible text \xNN, so that a file name with such
// bytes still reads and stays recognisable; a backslash becomes \\, so that
// no two names give the same text.
std::string XmlText(const std::string& s);

// Text as the terminal shows it: control characters and bytes that are not
// valid UTF-8 become the visible text \xNN, so that a name can neither
// recolour the terminal nor split a line. Backslashes stay, as in the paths
// the user typed.
std::string TerminalText(const std::string& s);

// "1 frame", "2 frames": a count and its noun, plural but for one.
std::string CountOf(uint64_t count, const std::string& noun);

// Every `what` in `text` replaced by `with`; nothing where `what` is empty.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with);

// `text` without the line ends and spaces it ends with (as libpq's messages come).
std::string TrimmedEnd(std::string text);

// One option of a --help text: "  NAME ARGUMENT" padded to `column`, then its
// help, each '\n' in it starting a line indented to `column`.
std::string UsageLine(const char* name, const char* argument, const char* help, size_t column);

// A command's --help: its introduction, a UsageLine for each entry of an
// option table (each with name, argument and help), then its closing text.
template <class Table>
std::string UsageText(const std::string& introduction, const Table& options, size_t column,
                      const std::string& closing) {
    std::string text = introduction;
    for (const auto& option : options)
        text += UsageLine(option.name, option.argument, option.help, column);
    return text + closing;
}

// Text made safe for HTML content and attribute values.
std::string HtmlText(const std::string& s);

}  // namespace y16tool

#endif
