// Writes the frames of the golden records (tests/golden/records.txt) as raw
// little-endian files, one a source: FOLDER/<kind>_<width>x<height>_<seed>.raw,
// for hosts that cannot run the C++ generators themselves.
//   write_frames RECORDS FOLDER
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "support/frames.h"

namespace {

// An unknown kind gives a frame without samples, which main reports as an error. For flat frames
// the seed is the level itself, cut to 16 bits: 65537 becomes 1.
testframes::Frame Generate(const std::string& kind, int32_t width, int32_t height, uint64_t seed) {
    if (kind == "thermal") return testframes::Thermal(width, height, seed);
    if (kind == "noise") return testframes::FullRangeNoise(width, height, seed);
    if (kind == "extremes") return testframes::Extremes(width, height, seed);
    if (kind == "bimodal") return testframes::Bimodal(width, height, seed);
    if (kind == "flat") return testframes::Flat(width, height, static_cast<uint16_t>(seed));
    return {};
}

// Splitting each sample by hand fixes the byte order whatever the host: 0x1234 is written as 0x34,
// 0x12. A stream that failed to open stays failed, so the single test at the end covers that too.
bool Write(const testframes::Frame& f, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (uint16_t sample : f.samples) {
        const char bytes[2] = {static_cast<char>(sample & 0xff), static_cast<char>(sample >> 8)};
        out.write(bytes, 2);
    }
    return static_cast<bool>(out);
}

}  // namespace

// Reads the records line by line, regenerates each source frame and writes it under a name built
// from its parameters. The first bad line, unknown kind or failed write ends the run with 1,
// leaving files already written in place; wrong usage gives 2.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: write_frames RECORDS FOLDER\n";
        return 2;
    }
    std::ifstream records(argv[1]);
    if (!records) {
        std::cerr << "write_frames: cannot read " << argv[1] << "\n";
        return 1;
    }
    // Names already written, since several records may share one source.
    std::set<std::string> written;
    std::string line;
    while (std::getline(records, line)) {
        if (line.empty() || line[0] == '#') continue;
        // "<kind> <width>x<height> seed <seed> A ..."
        std::istringstream fields(line);
        std::string kind, size, seedWord;
        int32_t width = 0, height = 0;
        uint64_t seed = 0;
        char by = 0;
        fields >> kind >> size >> seedWord >> seed;
        std::istringstream sizes(size);
        // "640x512" splits into 640, 'x' and 512.
        sizes >> width >> by >> height;
        if (!fields || !sizes || by != 'x' || seedWord != "seed" || width < 1 || height < 1) {
            std::cerr << "write_frames: cannot read the source of: " << line << "\n";
            return 1;
        }
        const testframes::Frame f = Generate(kind, width, height, seed);
        if (f.samples.empty()) {
            std::cerr << "write_frames: no generator for frames of kind " << kind << "\n";
            return 1;
        }
        const std::string name = kind + "_" + size + "_" + std::to_string(seed) + ".raw";
        // insert reports false for a name seen before, so each source is written once.
        if (!written.insert(name).second) continue;
        if (!Write(f, std::string(argv[2]) + "/" + name)) {
            std::cerr << "write_frames: cannot write " << name << "\n";
            return 1;
        }
    }
    // Records with nothing but comments and blank lines count as a failure.
    return written.empty() ? 1 : 0;
}
