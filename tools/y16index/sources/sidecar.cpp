/*
 * Writes the JSON note kept beside a raw recording, and holds a raw input's frame size and byte
 * count against it when the recording is read back. ApplySidecar drives the reading: it takes in
 * the text under a size bound, runs a one-pass parser over it, then fills in or compares the
 * caller's size. Problems travel as strings, with "" for success, so each step looks at the string
 * of the one before. SidecarText and the parser must agree on the field names: one added to the
 * writer alone would make the parser refuse the file.
 */
#include "sidecar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text.h"

namespace y16tool {

namespace {

// A strict reader of just the JSON a sidecar holds: objects (the camera's at
// most one level down), strings and whole numbers. Anything else, however
// valid as JSON, is refused: no sidecar of the tool's has it.
class SidecarParser {
public:
    // Both strings are kept by reference, so they must outlive the parser.
    SidecarParser(const std::string& text, const std::string& shown) : text(text), shown(shown) {}

    // Reads one object, then requires that nothing but white space follows it and that the four
    // frame fields were seen; the camera may be absent. After a problem `sidecar` may hold the
    // fields read before it, so its contents count only when the result is "".
    std::string Parse(Sidecar& sidecar) {
        bool width = false, height = false, format = false, frames = false, camera = false;
        std::string problem = Object([&](const std::string& key) -> std::string {
            if (key == "width") return Side(width, "width", sidecar.width);
            if (key == "height") return Side(height, "height", sidecar.height);
            // Both sides of the + run, so the value is read even after a repeated key, and the sum
            // is "" only when neither side complains.
            if (key == "frames") return Once(frames, key) + Frames(sidecar.frames);
            if (key == "pixelFormat") return Once(format, key) + PixelFormat();
            if (key == "camera") return Once(camera, key) + Camera(sidecar.camera);
            return shown + " has a field '" + TerminalText(key) + "' that no sidecar has";
        });
        // Space runs before the comparison, so the newline that ends SidecarText's line is not
        // taken for stray text.
        if (problem.empty() && (Space(), at != text.size())) problem = Invalid();
        if (problem.empty() && !(width && height && format && frames))
            problem = shown + " lacks " +
                      (!width    ? "width"
                       : !height ? "height"
                       : !format ? "pixelFormat"
                                 : "frames");
        return problem;
    }

private:
    std::string Invalid() {
        return shown + " is not valid JSON (at byte " + std::to_string(at) + ")";
    }

    // strchr also finds the string's closing NUL, so without the last test a NUL byte in the text
    // would pass as white space.
    void Space() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) && text[at] != '\0') ++at;
    }

    // On a mismatch only white space has been consumed, so the caller can try another character
    // next, as Object does with ',' and then '}'.
    bool Take(char c) {
        Space();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // `{ "key": value, ... }`, each value read by `field`; "" or the problem.
    template <typename Field>
    std::string Object(Field field) {
        if (!Take('{')) return Invalid();
        if (Take('}')) return "";
        // A comma must be followed by another key: in {"width":640,} String meets '}' where it
        // needs a quote, and the text is refused.
        do {
            std::string key;
            if (!String(key) || !Take(':')) return Invalid();
            const std::string problem = field(key);
            if (!problem.empty()) return problem;
        } while (Take(','));
        return Take('}') ? "" : Invalid();
    }

    std::string Once(bool& seen, const std::string& key) {
        if (seen) return shown + " gives " + key + " twice";
        seen = true;
        return "";
    }

    std::string Side(bool& seen, const char* key, int32_t& side) {
        const std::string twice = Once(seen, key);
        if (!twice.empty()) return twice;
        uint64_t value = 0;
        // The range is checked while the value is still 64 bits wide, so the cast below cannot cut
        // it. A height of 1 passes here and is refused later by CheckFrameSize.
        if (!Whole(value) || value < 1 || value > static_cast<uint64_t>(kMaxSide))
            return shown + ": " + key + " is not a whole number from 1 to 32768";
        side = static_cast<int32_t>(value);
        return "";
    }

    std::string Frames(uint64_t& frames) {
        return Whole(frames) ? "" : shown + ": frames is not a whole number";
    }

    std::string PixelFormat() {
        std::string format;
        if (!String(format)) return shown + ": pixelFormat is not a text";
        return format == "Y16" ? ""
                               : shown + " says pixel format " + TerminalText(format) + ", not Y16";
    }

    // Reuses Object with its own set of flags. Each field in here is a text, so nesting ends at
    // this level whatever the input holds. No field is required: an empty object leaves `camera`
    // as it was.
    std::string Camera(DeviceInfo& camera) {
        bool vendor = false, model = false, serial = false, firmware = false;
        return Object([&](const std::string& key) -> std::string {
            if (key == "vendor") return Once(vendor, "camera.vendor") + Text(key, camera.vendor);
            if (key == "model") return Once(model, "camera.model") + Text(key, camera.model);
            if (key == "serial") return Once(serial, "camera.serial") + Text(key, camera.serial);
            if (key == "firmware")
                return Once(firmware, "camera.firmware") + Text(key, camera.firmware);
            return shown + " has a field 'camera." + TerminalText(key) + "' that no sidecar has";
        });
    }

    std::string Text(const std::string& key, std::string& value) {
        return String(value) ? "" : shown + ": camera." + key + " is not a text";
    }

    // A whole number in JSON's form (no sign, fraction or exponent), up to 2^63.
    bool Whole(uint64_t& value) {
        Space();
        const size_t first = at;
        value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Tested before the multiplication so that it cannot wrap: the largest value let
            // through is 922337203685477580, and ten times that plus 9 still fits in 64 bits.
            if (value > (uint64_t{1} << 63) / 10) return false;
            value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
        }
        // At least one digit, and no leading zero unless the number is 0 itself: "0" passes, "07"
        // does not.
        const bool digits = at > first && !(text[first] == '0' && at - first > 1);
        // The digits of 12.5 or 1e3 end at '.' or 'e', which is refused here rather than read as
        // 12 or 1. The NUL test is there because strchr matches the closing NUL too.
        return digits && (at == text.size() || !std::strchr(".eE", text[at]) || text[at] == '\0');
    }

    // A JSON string, its escapes decoded; \udc80 to \udcff (JsonString's
    // form of a byte that is not UTF-8) back to the byte.
    bool String(std::string& out) {
        out.clear();
        if (!Take('"')) return false;
        while (at < text.size()) {
            // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the control
            // character test below. They are copied as they stand, with no check that they form
            // UTF-8.
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size()) return false;
            const char e = text[at++];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            if (simple && e != '\0') {
                out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
                continue;
            }
            unsigned code = 0;
            if (e != 'u' || !Hex(code)) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (!(Take('\\') && at < text.size() && text[at++] == 'u' && Hex(low)) ||
                    low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC80 && code <= 0xDCFF) {
                out += static_cast<char>(code - 0xDC00);
                continue;
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return false;
            }
            Utf8(code, out);
        }
        // The text ended before the closing quote.
        return false;
    }

    // Shifts four hex digits into `code`, which the caller must have set to 0; the result is at
    // most 0xFFFF.
    bool Hex(unsigned& code) {
        if (text.size() - at < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char h = text[at++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    // Appends one code point in one to four bytes, six bits in each byte after the first: 0xE9
    // becomes 0xC3 0xA9. String has already dealt with the surrogates, so none gets here.
    static void Utf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const std::string& text;
    const std::string& shown;
    // The next byte to read. Each step compares it with the size before moving on, so it never
    // passes the end; Invalid reports it as the place of the problem.
    size_t at = 0;
};

// The sidecar's bytes: "" with `found` false where there is none, else the
// problem or "" with `text` read. Bounded, and never blocked by a FIFO.
std::string ReadSidecarText(const std::string& path, std::string& text, bool& found) {
    found = false;
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting for
    // one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Only a missing file counts as no sidecar. Others, such as one without read permission, are a
    // problem, so that a sidecar is not silently passed over.
    if (fd < 0) return errno == ENOENT ? "" : "cannot read " + path + ": " + std::strerror(errno);
    found = true;
    struct stat info {};
    std::string problem;
    // Asked of the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = path + " is not a regular file";
    } else {
        // One byte over the limit: 4096 bytes read are accepted, while a 4097th shows the file is
        // too large without reading the rest.
        char buffer[kMaxSidecarBytes + 1];
        size_t got = 0;
        ssize_t n = 0;
        // read may give fewer bytes than asked for, so it is repeated until the end, an error or a
        // full buffer; `n` then tells an error from the rest.
        while (got < sizeof buffer && (n = read(fd, buffer + got, sizeof buffer - got)) > 0)
            got += static_cast<size_t>(n);
        if (n < 0) problem = "cannot read " + path + ": " + std::strerror(errno);
        else if (got > kMaxSidecarBytes)
            problem = path + " is larger than " + std::to_string(kMaxSidecarBytes) +
                      " bytes: no sidecar is";
        else text.assign(buffer, got);
    }
    close(fd);
    return problem;
}

std::string Size(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string SidecarPath(const std::string& rawPath) { return rawPath + ".json"; }

// Gives, for example, {"width":640,"height":512,"pixelFormat":"Y16","frames":3} and a newline. A
// camera of which only the firmware is known is left out, since Known does not look at it.
std::string SidecarText(const Sidecar& sidecar) {
    std::string text = "{\"width\":" + std::to_string(sidecar.width) +
                       ",\"height\":" + std::to_string(sidecar.height) +
                       ",\"pixelFormat\":\"Y16\",\"frames\":" + std::to_string(sidecar.frames);
    const DeviceInfo& camera = sidecar.camera;
    if (camera.Known())
        text += ",\"camera\":{\"vendor\":" + JsonString(camera.vendor) +
                ",\"model\":" + JsonString(camera.model) +
                ",\"serial\":" + JsonString(camera.serial) +
                ",\"firmware\":" + JsonString(camera.firmware) + "}";
    return text + "}\n";
}

std::string ParseSidecar(const std::string& text, const std::string& shown, Sidecar& sidecar) {
    return SidecarParser(text, shown).Parse(sidecar);
}

bool ApplySidecar(const std::string& rawPath, int64_t fileBytes, int32_t& width, int32_t& height,
                  std::string& problem) {
    const std::string path = SidecarPath(rawPath);
    std::string text;
    bool found = false;
    problem = ReadSidecarText(path, text, found);
    Sidecar sidecar;
    if (problem.empty() && found) problem = ParseSidecar(text, path, sidecar);
    if (!problem.empty()) return false;
    // Without a sidecar the caller's size stands as it is, even 0 x 0, which OpenRaw then refuses.
    if (!found) return true;
    // Only two zeros mean that no size was given. With 640 x 0 the comparison below runs, and the
    // 0 contradicts the sidecar.
    if (width == 0 && height == 0) {
        width = sidecar.width;
        height = sidecar.height;
    } else if (width != sidecar.width || height != sidecar.height) {
        problem =
            path + " says " + Size(sidecar.width, sidecar.height) + ", not " + Size(width, height);
        return false;
    }
    // Never 0, so it can divide below: both sides now equal the sidecar's, which the parser holds
    // to 1 or more.
    const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 2;
    // The division comes first so that the product cannot wrap round to a matching size. At
    // 640x512 a frame is 655360 bytes, so 3 frames need a file of exactly 1966080.
    if (fileBytes >= 0 && (sidecar.frames > (uint64_t{1} << 62) / frameBytes ||
                           sidecar.frames * frameBytes != static_cast<uint64_t>(fileBytes))) {
        problem = path + " says " + std::to_string(sidecar.frames) + " frames of " +
                  Size(width, height) + ", but the file has " + std::to_string(fileBytes) +
                  " bytes";
        return false;
    }
    return true;
}

}  // namespace y16tool
