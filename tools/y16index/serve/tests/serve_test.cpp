// The live view's parts that need no network: where it listens, which Host
// headers it answers, and what its state and metrics say of a run.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "live_state.h"
#include "serve.h"

namespace y16tool {
namespace {

// An empty string from ParseServeAddress means success, any other text is the problem. A bare
// port, or an empty host before the colon, gives 127.0.0.1. The brackets of "[::1]" are stripped
// from the host, a name is kept as it is written, and port 0 is accepted.
TEST(ServeAddress, ParsesPortsAndAddresses) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    } cases[] = {{"8080", "127.0.0.1", 8080},
                 {":9000", "127.0.0.1", 9000},
                 {"0.0.0.0:80", "0.0.0.0", 80},
                 {"[::1]:8081", "::1", 8081},
                 {"station7:0", "station7", 0}};
    for (const Case& c : cases) {
        ServeAddress address;
        EXPECT_EQ(ParseServeAddress(c.text, address), "") << c.text;
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
    // Each of these breaks a rule of its own: 65536 is one above the largest port, "80x" has a
    // tail after its digits, "host:" has no port, and in "::1:80" nothing marks which colon starts
    // the port, so an IPv6 address needs its brackets.
    for (const char* bad : {"", ":", "80x", "65536", "::1:80", "host:", "-1", "123456"}) {
        ServeAddress address;
        EXPECT_NE(ParseServeAddress(bad, address), "") << bad;
    }
}

TEST(ServeHost, AnswersItsOwnNamesOnly) {
    const ServeAddress loopback{"127.0.0.1", 8080}, all{"0.0.0.0", 8080}, v6{"::1", 8080};
    struct Case {
        const ServeAddress* served;
        const char* host;
        bool allowed;
    } cases[] = {
        {&loopback, "127.0.0.1:8080", true},
        {&loopback, "localhost:8080", true},
        {&loopback, "LOCALHOST:8080", true},
        {&loopback, "evil.example:8080", false},
        {&loopback, "evil.example", false},
        {&loopback, "127.0.0.1:8081", false},
        {&loopback, "127.0.0.1", false},
        {&loopback, "", false},
        {&loopback, "bench:8080", false},
        {&all, "bench:8080", true},
        {&all, "10.1.2.3:8080", true},
        {&all, "localhost:8080", false},
        {&all, "evil.example:8080", false},
        {&v6, "[::1]:8080", true},
        {&v6, "[::1]", false},
        {&v6, "[::1:8080", false},
        {&loopback, "1.2.3:8080", false},
        {&loopback, "127.0.0.1.evil.example:8080", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostAllowed(c.host, *c.served, "bench"), c.allowed)
            << c.host << " served on " << c.served->host;
}

// Builds a row whose values are awkward to print: quotes in the input name, a negative figure, and
// a NaN, which has no JSON form. A row counts as failed as soon as verdict.failed holds one entry,
// whatever its value.
Row RowOf(uint64_t frame, double mean, bool passed) {
    Row row;
    row.input = "a \"quoted\" name";
    row.frame = frame;
    row.figures.halfDiff = -3;
    row.figures.mean = mean;
    row.figures.stdDev = std::numeric_limits<double>::quiet_NaN();
    if (!passed) row.verdict.failed.push_back(0);
    return row;
}

TEST(LiveState, KeepsTheLastRowsAndCounts) {
    // The label holds a quote and a newline so that the escaping in the metrics can be checked
    // below.
    LiveState state(ServeRun{"SN-1\"\n", "y16index x", {"in"}, {}});
    std::vector<uint16_t> samples(6, 7);
    const FrameView view{3, 2, samples.data()};
    // Ten rows more than the ring holds, so rows 0 to 9 are pushed out and row 10 is the oldest
    // left.
    const uint64_t total = kRingRows + 10;
    // Frames 0, 3, 6 and so on fail, the others pass. Row 10 gets the mean 0.1 * 10, which prints
    // as 1.
    for (uint64_t i = 0; i < total; ++i) state.Add(RowOf(i, 0.1 * i, i % 3 != 0), view);
    // The ring keeps the last kRingRows; asking from before it starts at it.
    const std::string all = state.RowsJson(0);
    EXPECT_NE(all.find("\"end\":" + std::to_string(total)), std::string::npos);
    // The row starts with frame, halfDiff, mean and stdDev; the NaN appears as null here but as
    // NaN in the metrics text.
    EXPECT_NE(all.find("[10,-3,1,null,"), std::string::npos);
    EXPECT_EQ(all.find("[9,"), std::string::npos);
    const std::string tail = state.RowsJson(total - 1);
    EXPECT_NE(tail.find("\"rows\":[[" + std::to_string(total - 1) + ","), std::string::npos);
    // Asking from the end gives no rows and the same end again, so a caller can pass the last
    // "end" it got as its next start.
    EXPECT_EQ(state.RowsJson(total), "{\"end\":" + std::to_string(total) + ",\"rows\":[]}");

    const std::string metrics = state.MetricsText();
    // The multiples of 3 below total, counting 0: for a total of 10 they are 0, 3, 6 and 9, and
    // (10 + 2) / 3 is 4.
    const uint64_t failed = (total + 2) / 3;
    EXPECT_NE(metrics.find("y16index_frames_evaluated_total " + std::to_string(total) + "\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("y16index_frames_failed_total " + std::to_string(failed) + "\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("y16index_frames_passed_total " + std::to_string(total - failed) + "\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("y16index_figure{figure=\"stdDev\"} NaN\n"), std::string::npos);
    EXPECT_NE(metrics.find("y16index_figure{figure=\"halfDiff\"} -3\n"), std::string::npos);
    EXPECT_NE(metrics.find("y16index_run_status{status=\"running\"} 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("y16index_run_info{label=\"SN-1\\\"\\n\"} 1\n"), std::string::npos);

    RunOutcome outcome;
    outcome.status = RunStatus::Complete;
    outcome.lost = 4;
    state.End(outcome);
    const std::string closing = state.MetricsText();
    EXPECT_NE(closing.find("y16index_run_status{status=\"complete\"} 1\n"), std::string::npos);
    // The running status stays in the text with the value 0 after End, rather than disappearing.
    EXPECT_NE(closing.find("y16index_run_status{status=\"running\"} 0\n"), std::string::npos);
    EXPECT_NE(closing.find("y16index_frames_lost_total 4\n"), std::string::npos);
    EXPECT_NE(state.StateJson().find("\"input\":\"a \\\"quoted\\\" name\""), std::string::npos);
}

// A frame of 1024x1024 is still shown whole, and one more column doubles the step. At 4096x3072 a
// step of 4 leaves 1024x768 samples.
TEST(LiveState, DownsamplesLargeFramesOnly) {
    struct Case {
        int32_t width, height, step;
    } cases[] = {{640, 512, 1}, {1024, 1024, 1}, {1025, 1024, 2}, {4096, 3072, 4}};
    for (const Case& c : cases) {
        // The cast comes before the multiplication, so the product is formed in size_t and not in
        // 32 bits.
        std::vector<uint16_t> samples(static_cast<size_t>(c.width) * c.height);
        // The values wrap at 65536, but as 7 is odd they repeat only after 65536 samples, so a
        // sample taken from a neighbouring place shows up as a difference.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 7);
        const auto copy = CopyLiveFrame(FrameView{c.width, c.height, samples.data()}, Row{});
        ASSERT_TRUE(copy);
        const LiveFrame& f = *copy;
        EXPECT_EQ(f.step, c.step) << c.width;
        EXPECT_LE(f.samples.size(), kMaxLiveSamples);
        ASSERT_EQ(f.samples.size(), static_cast<size_t>(f.shownWidth) * f.shownHeight);
        // The last shown sample of the last shown row is the frame's own.
        const size_t y = static_cast<size_t>(f.shownHeight - 1) * c.step,
                     x = static_cast<size_t>(f.shownWidth - 1) * c.step;
        EXPECT_EQ(f.samples.back(), samples[y * c.width + x]) << c.width;
    }
}

// The live view reads a mapped file's frames in place: one whose file shrank
// is not shown, and the run goes on (no SIGBUS); the next whole one is.
TEST(LiveState, AFrameWhoseFileShrankIsNotShown) {
    const int32_t width = 64, height = 64;
    const size_t bytes = 2 * static_cast<size_t>(width) * height;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    // The file gets its full 8192 bytes before it is mapped, so that the mapping is valid to begin
    // with.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // Cutting the file after mapping it leaves the address range in place with no file data behind
    // it; a plain read there would raise SIGBUS.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    const FrameView cut{width, height, static_cast<const uint16_t*>(mapping)};
    EXPECT_FALSE(CopyLiveFrame(cut, Row{}));

    LiveState state(ServeRun{"", "", {"in"}, {}});
    // The row is still counted although its frame cannot be shown, which is why the total below is
    // 2.
    state.Add(Row{}, cut);
    EXPECT_FALSE(state.Frame());
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height, 9);
    state.Add(Row{}, FrameView{width, height, samples.data()});
    ASSERT_TRUE(state.Frame());
    EXPECT_EQ(state.Frame()->samples, samples);
    EXPECT_NE(state.MetricsText().find("y16index_frames_evaluated_total 2\n"), std::string::npos);
    // The mapping is kept until here because `cut` points into it.
    munmap(mapping, bytes);
    std::fclose(file);
}

}  // namespace
}  // namespace y16tool
