// Frames from a GStreamer pipeline of the user's, through an appsink.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>

#include "live.h"

namespace y16tool {

namespace {

// The last line of an error's debug text: the reason, without GStreamer's
// source file and element path.
std::string Reason(const gchar* debug) {
    if (!debug) return "";
    std::string text = debug;
    // For "file.c(12): loop ():\nstreaming stopped, reason not-negotiated (-4)" only the part
    // after the newline is kept. Text without a newline is returned whole.
    const size_t newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// Start pulls one sample to learn the frame size and keeps it in `pending`; the first Next hands
// that sample out, so no frame is lost. The source owns a reference to both the pipeline and its
// sink.
class GstSource : public Source {
public:
    GstSource(GstElement* pipeline, GstAppSink* sink, uint64_t frames)
        : pipeline(pipeline), sink(sink), limit(frames) {}
    ~GstSource() override {
        // Still set only if Next was never called after Start pulled the first sample.
        if (pending) gst_sample_unref(pending);
        // GStreamer requires an element to be in the NULL state before its last reference goes;
        // this also stops the streaming threads.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }

    // Starts the pipeline and waits for its first frame, which gives the size.
    bool Start() {
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // An error on the bus says more than the failed state change, so the general message
            // is used only when there is none.
            if (!BusError()) problem = "the pipeline does not start";
            return false;
        }
        pending = Pull();
        if (!pending) {
            // Pull returns null for an error, a stop or the end. Only an error has filled
            // `problem`, so the other two are told apart here.
            if (problem.empty())
                problem = StopRequested() ? "stopped before the first frame"
                                          : "the pipeline ended before its first frame";
            return false;
        }
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(pending))) {
            problem = "the pipeline's caps are not video";
            return false;
        }
        width = GST_VIDEO_INFO_WIDTH(&info);
        height = GST_VIDEO_INFO_HEIGHT(&info);
        problem = CheckFrameSize(width, height);
        return problem.empty();
    }

    Read Next(Frame& frame) override {
        // A limit of 0 means no limit.
        if (limit != 0 && delivered == limit) return Read::End;
        GstSample* sample = pending ? pending : Pull();
        // The sample now belongs to this call, which releases it below. Left set, it would be
        // handed out again and released a second time by the destructor.
        pending = nullptr;
        if (!sample) return problem.empty() ? Read::End : Read::Failed;
        const bool copied = Copy(sample, frame);
        gst_sample_unref(sample);
        if (!copied) return Read::Failed;
        ++delivered;
        // Counts pixels only, without any padding at the ends of the rows.
        bytes += frame.Samples() * 2;
        return Read::Frame;
    }

    uint64_t Position() const override { return bytes; }

private:
    // The next sample; null at the end, on Ctrl-C, or on an error (then in `problem`).
    GstSample* Pull() {
        while (!StopRequested()) {
            // Waits at most 100 ms so that Ctrl-C is noticed soon. Null therefore does not mean
            // the end: it may only be that no frame came in time.
            if (GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND))
                return sample;
            if (gst_app_sink_is_eos(sink) || BusError()) return nullptr;
        }
        return nullptr;
    }

    bool BusError() {
        GstBus* bus = gst_element_get_bus(pipeline);
        // Does not wait. Messages of other kinds ahead of the error are dropped from the bus,
        // which also keeps them from piling up during a long run.
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message) return false;
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const std::string reason = Reason(debug);
        problem = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + error->message;
        if (!reason.empty()) problem += " (" + reason + ")";
        // This reason means that two elements found no common format, so the message adds what the
        // sink demands.
        if (reason.find("not-negotiated") != std::string::npos)
            problem += "; the pipeline must give GRAY16_LE";
        g_error_free(error);
        g_free(debug);
        gst_message_unref(message);
        return true;
    }

    bool Copy(GstSample* sample, Frame& frame) {
        GstVideoInfo info;
        // Read again for each sample, because a pipeline can negotiate new caps while it runs.
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            problem = "the pipeline's caps are not video";
            return false;
        }
        // The size is fixed by the first frame, and a later change ends the input with an error.
        if (GST_VIDEO_INFO_WIDTH(&info) != width || GST_VIDEO_INFO_HEIGHT(&info) != height) {
            problem = "the frame size changed from " + std::to_string(width) + "x" +
                      std::to_string(height) + " to " +
                      std::to_string(GST_VIDEO_INFO_WIDTH(&info)) + "x" +
                      std::to_string(GST_VIDEO_INFO_HEIGHT(&info));
            return false;
        }
        GstVideoFrame video;
        // Mapping fails when the buffer is too small for the size its caps state, so the copy
        // below stays within the mapped data.
        if (!gst_video_frame_map(&video, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            problem = "frame " + std::to_string(delivered) + " is shorter than " +
                      std::to_string(width) + "x" + std::to_string(height);
            return false;
        }
        frame.width = width;
        frame.height = height;
        frame.Room(frame.Samples());
        const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        // Rows may be padded, so the source steps by stride and the destination by width.
        // GStreamer's default layout rounds rows up to 4 bytes: at a width of 5, 10 bytes are
        // copied and the source moves on by 12. One copy of the whole plane would shift every row
        // after the first.
        const size_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0), row = size_t(width) * 2;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(frame.samples.data() + size_t(y) * width, data + y * stride, row);
        // Only after the last row is copied, as `data` is not valid once the frame is unmapped.
        gst_video_frame_unmap(&video);
        ToHostOrder(frame.samples.data(), frame.Samples(), true);
        return true;
    }

    GstElement* pipeline;
    GstAppSink* sink;
    GstSample* pending = nullptr;
    uint64_t limit, delivered = 0, bytes = 0;
};

}  // namespace

std::unique_ptr<Source> OpenGstSource(const std::string& pipeline, uint64_t frames,
                                      std::string& problem) {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        problem = std::string("GStreamer does not start: ") + error->message;
        g_error_free(error);
        return nullptr;
    }
    // A few buffers are enough to keep the pipeline busy; a full sink holds
    // the pipeline back rather than taking memory.
    const std::string description = pipeline +
                                    " ! capsfilter caps=video/x-raw,format=GRAY16_LE ! appsink "
                                    "name=y16index_sink sync=false max-buffers=4";
    // With sync=false the sink hands frames over as they come instead of pacing them by their
    // timestamps. The flag makes errors the parser could otherwise recover from fatal, so a faulty
    // description gives null and not a partly built pipeline.
    GstElement* element =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (!element) {
        // Its own elements link, but not to GRAY16_LE.
        problem = std::string(error->code == GST_PARSE_ERROR_LINK
                                  ? "the pipeline does not give GRAY16_LE: "
                                  : "not a pipeline: ") +
                  error->message;
        g_error_free(error);
        return nullptr;
    }
    // The lookup returns a new reference, which the source releases separately from the
    // pipeline's.
    GstElement* sink =
        GST_IS_BIN(element) ? gst_bin_get_by_name(GST_BIN(element), "y16index_sink") : nullptr;
    if (!sink) {
        problem = "not a pipeline";
        gst_object_unref(element);
        return nullptr;
    }
    // From here the source owns both references, so a failed Start needs no cleanup of its own:
    // returning destroys the source, which stops the pipeline.
    auto source = std::make_unique<GstSource>(element, GST_APP_SINK(sink), frames);
    if (!source->Start()) {
        problem = source->problem;
        return nullptr;
    }
    return source;
}

}  // namespace y16tool
