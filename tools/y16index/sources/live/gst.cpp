// Frames from a GStreamer pipeline of the user's, through an appsink.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "live.h"
#include "partial_frame.h"

namespace y16tool {

namespace {

using Clock = std::chrono::steady_clock;

// Used both in the caps filter and in the comparisons with what the pipeline offers, so the two
// cannot drift apart.
const char* const kFormat = "GRAY16_LE";

// The last line of an error's debug text: the reason, without GStreamer's
// source file and element path.
std::string Reason(const gchar* debug) {
    if (!debug) return "";
    std::string text = debug;
    const size_t newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// "GRAY8", or "RGB or GRAY8": the formats `caps` names; its media type where
// it names none (audio, say).
std::string FormatsOf(const GstCaps* caps) {
    // Keeps each name once, in the order of first appearance, as several structures of the caps
    // may repeat a format.
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        // Only raw video has its format looked up. For any other structure this is null, and the
        // media type is added instead.
        const GValue* format = gst_structure_has_name(structure, "video/x-raw")
                                   ? gst_structure_get_value(structure, "format")
                                   : nullptr;
        // Fixed caps hold one format as a string; caps that still leave a choice hold a list.
        if (format && G_VALUE_HOLDS_STRING(format)) add(g_value_get_string(format));
        else if (format && GST_VALUE_HOLDS_LIST(format))
            for (guint j = 0; j < gst_value_list_get_size(format); ++j) {
                const GValue* one = gst_value_list_get_value(format, j);
                if (G_VALUE_HOLDS_STRING(one)) add(g_value_get_string(one));
            }
        else add(gst_structure_get_name(structure));
    }
    std::string text;
    // The last name is joined with " or " and those before it with commas: "RGB, BGR or GRAY8". A
    // single name stands alone, and null or empty caps give an empty text.
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

std::string OtherFormat(const std::string& formats) {
    return "the pipeline gives " + formats + ", not " + kFormat;
}

// Adds each buffer's bytes that pass a pad to a counter.
GstPadProbeReturn CountBytes(GstPad*, GstPadProbeInfo* info, gpointer counter) {
    // Runs on a streaming thread while the reading thread may look at the counter, hence the
    // atomic.
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        static_cast<std::atomic<uint64_t>*>(counter)->fetch_add(gst_buffer_get_size(buffer));
    return GST_PAD_PROBE_OK;
}

// The format each caps event offers the tool's caps filter, before the filter
// can refuse it.
struct OfferedCaps {
    // NoteCaps writes `formats` on a streaming thread while Start and BusError read it through
    // Offered() on the caller's.
    std::mutex lock;
    std::string formats;
};

GstPadProbeReturn NoteCaps(GstPad*, GstPadProbeInfo* info, gpointer offered) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    // Other downstream events pass by untouched. The parsed caps still belong to the event, so
    // they are not released here.
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        auto* note = static_cast<OfferedCaps*>(offered);
        std::lock_guard<std::mutex> hold(note->lock);
        // A later caps event replaces the earlier text, so this is the latest offer, not a
        // collection.
        note->formats = FormatsOf(caps);
    }
    return GST_PAD_PROBE_OK;
}

// The element keeps its pad, and with it the probe, after the reference taken here is dropped.
// `data` is used for as long as buffers or events can flow, so it must outlive the running
// pipeline. An element without such a pad is left unprobed.
void Probe(GstElement* element, const char* pad, GstPadProbeType type, GstPadProbeCallback callback,
           void* data) {
    if (GstPad* found = gst_element_get_static_pad(element, pad)) {
        gst_pad_add_probe(found, type, callback, data, nullptr);
        gst_object_unref(found);
    }
}

// Owns one reference each to the pipeline and the sink. The constructor sets the probes, Start
// runs the pipeline and keeps its first sample in `pending` to learn the size, and Next hands out
// that sample before pulling more. The probes hold the addresses of members, so the object has to
// stay where it was created.
class GstSource : public Source {
public:
    GstSource(GstElement* pipeline, GstAppSink* sink, uint64_t frames)
        : pipeline(pipeline), sink(sink), limit(frames) {
        // The probes go in before Start sets the pipeline playing, so that the first caps event
        // and the first bytes are seen.
        if (GstElement* filter = gst_bin_get_by_name(GST_BIN(pipeline), "y16index_caps")) {
            Probe(filter, "sink", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, NoteCaps, &offered);
            gst_object_unref(filter);
        }
        CountRawParser();
    }
    ~GstSource() override {
        if (pending) gst_sample_unref(pending);
        // Setting the state to NULL stops the streaming threads, which must happen before the
        // members that the probes write to are destroyed.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }

    // Starts the pipeline and waits for its first frame, which gives the
    // size, until `deadline`. `retry` says whether trying again may help.
    bool Start(Clock::time_point deadline, bool& retry) {
        retry = false;
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // The bus usually names the element at fault; the general text is only for a failure
            // without a message.
            if (!BusError()) problem = "the pipeline does not start";
            retry = true;
            return false;
        }
        pending = Pull(deadline);
        if (!pending) {
            // A wrong format is looked at before anything else and leaves `retry` false, since
            // building the same pipeline again would not change what it gives. It also takes the
            // place of whatever the bus said.
            const std::string formats = Offered();
            if (!formats.empty() && formats != kFormat) return Fail(OtherFormat(formats));
            // BusError leaves "not-negotiated" in its text when it knows no other format; that
            // wording is what stops the retries here, so the two must be changed together.
            retry = !StopRequested() && problem.find("not-negotiated") == std::string::npos;
            if (problem.empty())
                problem = StopRequested()            ? "stopped before the first frame"
                          : Clock::now() >= deadline ? "the pipeline gave no frame"
                                                     : "the pipeline ended before its first frame";
            return false;
        }
        GstVideoInfo info;
        // The size of the first sample becomes the size of the whole input. Copy refuses a later
        // sample that differs.
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(pending)))
            return Fail("the pipeline's caps are not video");
        width = GST_VIDEO_INFO_WIDTH(&info);
        height = GST_VIDEO_INFO_HEIGHT(&info);
        problem = CheckFrameSize(width, height);
        return problem.empty();
    }

    Read Next(Frame& frame) override {
        // A limit of 0 means no limit.
        if (limit != 0 && delivered == limit) return Read::End;
        // After the first frame there is no deadline: a pipeline that pauses is waited for until
        // it ends, fails or a stop is requested.
        GstSample* sample = pending ? pending : Pull(Clock::time_point::max());
        pending = nullptr;
        if (!sample) {
            if (!problem.empty()) return Read::Failed;
            // The end counts as clean only if the raw parser passed on all it took in. For 640x480
            // a frame is 614400 bytes: with 1000000 bytes in and 614400 out, 385600 are left over
            // and the input ends as failed.
            return Dropped() > 0 ? Failed(PartialFrameProblem(Dropped(), delivered, width, height))
                                 : Read::End;
        }
        const bool copied = Copy(sample, frame);
        gst_sample_unref(sample);
        if (!copied) return Read::Failed;
        ++delivered;
        bytes += frame.Samples() * 2;
        return Read::Frame;
    }

    uint64_t Position() const override { return bytes; }

private:
    // The next sample; null at the end, on Ctrl-C, at `deadline`, or on an
    // error (then in `problem`).
    GstSample* Pull(Clock::time_point deadline) {
        // Each wait lasts at most 100 ms, so a stop request or the deadline is noticed within
        // about that time.
        while (!StopRequested() && Clock::now() < deadline) {
            // A sample is asked for before the end or an error is considered, so frames already
            // queued in the sink are still delivered.
            if (GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND))
                return sample;
            if (gst_app_sink_is_eos(sink) || BusError()) return nullptr;
        }
        return nullptr;
    }

    // Takes an error off the bus if one is there, without waiting, and puts it in `problem`.
    // Messages of other kinds ahead of it are discarded, which also keeps them from piling up on
    // the bus.
    bool BusError() {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message) return false;
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const std::string reason = Reason(debug);
        problem = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + error->message;
        if (!reason.empty()) problem += " (" + reason + ")";
        const std::string formats = Offered();
        // GStreamer's own text says only that negotiation failed. When the filter was offered
        // another format, the message is replaced by one that names it; otherwise the needed
        // format is appended.
        if (reason.find("not-negotiated") != std::string::npos)
            problem = formats.empty() || formats == kFormat
                          ? problem + "; the pipeline must give " + kFormat
                          : OtherFormat(formats);
        // Released only now, as `problem` has been built from copies of its text.
        g_error_free(error);
        g_free(debug);
        gst_message_unref(message);
        return true;
    }

    std::string Offered() {
        // Returns a copy made under the lock, so the caller can use it while new caps arrive.
        std::lock_guard<std::mutex> hold(offered.lock);
        return offered.formats;
    }

    // A raw parser (rawvideoparse) drops the bytes of a partial last frame
    // without a word: its bytes in and out are counted, so that the input
    // ends as a file with those bytes would.
    void CountRawParser() {
        // Recursive, so that a parser inside a nested bin is found as well. The search stops at
        // the first rawvideoparse; without one both counters stay 0 and Dropped() gives 0.
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
        GValue item = G_VALUE_INIT;
        bool found = false;
        while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && std::strcmp(GST_OBJECT_NAME(factory), "rawvideoparse") == 0) {
                Probe(element, "sink", GST_PAD_PROBE_TYPE_BUFFER, CountBytes, &parserIn);
                Probe(element, "src", GST_PAD_PROBE_TYPE_BUFFER, CountBytes, &parserOut);
                found = true;
            }
            // The value holds a reference to the element, which has to be dropped before the next
            // one is stored in it.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
    }

    // Bytes the raw parser took in but gave no frame for, at the end.
    uint64_t Dropped() const {
        // Each counter is read once, so the comparison and the subtraction use the same values and
        // the result cannot wrap.
        const uint64_t in = parserIn, out = parserOut;
        return in > out ? in - out : 0;
    }

    bool Copy(GstSample* sample, Frame& frame) {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            problem = "the pipeline's caps are not video";
            return false;
        }
        // The frame size is fixed by Start, so a change in mid-stream ends the input with an
        // error.
        if (GST_VIDEO_INFO_WIDTH(&info) != width || GST_VIDEO_INFO_HEIGHT(&info) != height) {
            problem = "the frame size changed from " + std::to_string(width) + "x" +
                      std::to_string(height) + " to " +
                      std::to_string(GST_VIDEO_INFO_WIDTH(&info)) + "x" +
                      std::to_string(GST_VIDEO_INFO_HEIGHT(&info));
            return false;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoFrame video;
        if (!gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) {
            // A buffer too small for the size in its caps cannot be mapped, so a failed map is
            // reported as a partial frame with the bytes that did arrive.
            problem = PartialFrameProblem(gst_buffer_get_size(buffer), delivered, width, height);
            return false;
        }
        frame.width = width;
        frame.height = height;
        frame.Room(frame.Samples());
        const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        // Rows are copied one at a time because the stride may be longer than the pixels.
        // GStreamer rounds it up to 4 bytes by default: at width 641 a row has 1282 bytes and a
        // stride of 1284.
        const size_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0), row = size_t(width) * 2;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(frame.samples.data() + size_t(y) * width, data + y * stride, row);
        // Unmapped as soon as the rows are copied; the byte order is then changed in the tool's
        // own copy.
        gst_video_frame_unmap(&video);
        ToHostOrder(frame.samples.data(), frame.Samples(), true);
        return true;
    }

    GstElement* pipeline;
    GstAppSink* sink;
    // The first sample, held between Start and the first Next. The destructor releases it if Next
    // was not called.
    GstSample* pending = nullptr;
    uint64_t limit, delivered = 0, bytes = 0;
    OfferedCaps offered;
    std::atomic<uint64_t> parserIn{0}, parserOut{0};
};

// The user's pipeline alone, never started: what its last element can give,
// for naming the format when it cannot link to the tool's caps filter.
std::string FormatsThePipelineGives(const std::string& pipeline) {
    // The identity element passes data through unchanged, and its name gives the end of the
    // pipeline a pad that can be found and asked.
    const std::string description = pipeline + " ! identity name=y16index_probe";
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(description.c_str(), &error);
    // An error is dropped here, since the caller already has one to report and falls back on it
    // when this returns an empty text.
    g_clear_error(&error);
    if (!element) return "";
    std::string formats;
    GstElement* probe =
        GST_IS_BIN(element) ? gst_bin_get_by_name(GST_BIN(element), "y16index_probe") : nullptr;
    if (GstPad* pad = probe ? gst_element_get_static_pad(probe, "src") : nullptr) {
        // Asked of a pipeline that is not running, so this may name several formats, all that the
        // last element could give.
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        formats = FormatsOf(caps);
        gst_caps_unref(caps);
        gst_object_unref(pad);
    }
    if (probe) gst_object_unref(probe);
    gst_object_unref(element);
    return formats;
}

// One try at building and starting the pipeline; `retry` as Start says.
std::unique_ptr<Source> TryOpen(const std::string& pipeline, uint64_t frames,
                                Clock::time_point deadline, bool& retry, std::string& problem) {
    retry = false;
    // A few buffers are enough to keep the pipeline busy; a full sink holds
    // the pipeline back rather than taking memory.
    const std::string description =
        pipeline + " ! capsfilter name=y16index_caps caps=video/x-raw,format=" + kFormat +
        " ! appsink name=y16index_sink sync=false max-buffers=4";
    GError* error = nullptr;
    // With this flag a recoverable parse error also yields null instead of a partly built
    // pipeline, so `error` is set whenever `element` is null.
    GstElement* element =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (!element) {
        // Its own elements link, but not to GRAY16_LE.
        const bool link = error->code == GST_PARSE_ERROR_LINK;
        const std::string formats = link ? FormatsThePipelineGives(pipeline) : "";
        problem = !formats.empty() && formats != kFormat
                      ? OtherFormat(formats)
                      : std::string(link ? "the pipeline does not give GRAY16_LE: "
                                         : "not a pipeline: ") +
                            error->message;
        g_error_free(error);
        return nullptr;
    }
    // The lookup returns a reference of its own, which the source takes over together with the
    // pipeline.
    GstElement* sink =
        GST_IS_BIN(element) ? gst_bin_get_by_name(GST_BIN(element), "y16index_sink") : nullptr;
    if (!sink) {
        problem = "not a pipeline";
        gst_object_unref(element);
        return nullptr;
    }
    auto source = std::make_unique<GstSource>(element, GST_APP_SINK(sink), frames);
    if (!source->Start(deadline, retry)) {
        // Copied out before the source goes. Its destructor then stops and releases the pipeline,
        // so the next try starts from nothing.
        problem = source->problem;
        return nullptr;
    }
    return source;
}

}  // namespace

std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, const LiveSettings& settings,
                                      std::string& problem) {
    GError* error = nullptr;
    // The checking form returns an error where gst_init would end the process.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        problem = std::string("GStreamer does not start: ") + error->message;
        g_error_free(error);
        return nullptr;
    }
    // With --wait, a pipeline that fails or ends before its first frame is
    // built and started again (a file or a server not there yet), polled
    // with a backoff from 50 ms to 1 s.
    const Clock::time_point start = Clock::now();
    // One deadline covers all the tries together, not each of them. Without a wait it lies
    // infinitely far off, so a pipeline that runs but gives no frame is waited for until a stop is
    // requested.
    const Clock::time_point deadline =
        settings.wait > 0 ? start + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(settings.wait))
                          : Clock::time_point::max();
    // The pauses are 0.05, 0.1, 0.2, 0.4 and 0.8 s, then 1 s each.
    for (double backoff = 0.05;; backoff = std::min(backoff * 2, 1.0)) {
        bool retry = false;
        if (auto source = TryOpen(pipeline, settings.frames, deadline, retry, problem))
            return source;
        // Leaves the problem of the last try in place for the caller.
        if (!retry || settings.wait <= 0 || StopRequested()) return nullptr;
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) {
            char waited[64];
            std::snprintf(waited, sizeof waited, " (waited %g s)", settings.wait);
            problem += waited;
            return nullptr;
        }
        // Capped by the time left. With a wait of 1 s and tries that take no time, 0.75 s have
        // gone after four pauses, so the fifth lasts 0.25 s instead of 0.8.
        SleepUnlessStopped(std::min(backoff, left));
    }
}

}  // namespace y16tool
