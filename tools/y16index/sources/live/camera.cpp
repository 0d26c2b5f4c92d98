// Frames from a GenICam camera (GigE Vision, USB3 Vision, Aravis's Fake)
// through Aravis, in Mono16.
#include <arv.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "diagnostics.h"
#include "live.h"
#include "text.h"

namespace y16tool {

namespace {

// Buffers queued at the camera's stream: frames that arrive while every one
// is still waiting to be read are lost, and counted.
constexpr int kStreamBuffers = 16;

const char* StatusText(ArvBufferStatus status) {
    switch (status) {
        case ARV_BUFFER_STATUS_TIMEOUT: return "timed out before all its packets arrived";
        case ARV_BUFFER_STATUS_MISSING_PACKETS: return "packets missing";
        case ARV_BUFFER_STATUS_WRONG_PACKET_ID: return "a packet of another frame";
        case ARV_BUFFER_STATUS_SIZE_MISMATCH: return "larger than its buffer";
        case ARV_BUFFER_STATUS_ABORTED: return "aborted";
        default: return "incomplete";
    }
}

std::string FormatSeconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

// Takes ownership of the error and frees it. The caller's own pointer is left dangling, so it must
// not be used afterwards.
std::string Take(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

class CameraSource : public Source {
public:
    CameraSource(const std::string& name, ArvCamera* camera, uint64_t frames, double timeout)
        : name(name), camera(camera), limit(frames), timeout(timeout) {
        // Cameras of GenICam's naming before 2.0 call the serial number DeviceID.
        std::string serial = Feature("DeviceSerialNumber");
        if (serial.empty()) serial = Feature("DeviceID");
        device = DeviceInfo{Feature("DeviceVendorName"), Feature("DeviceModelName"), serial,
                            Feature("DeviceVersion")};
    }
    ~CameraSource() override {
        // Closing a camera that has gone silent waits out every command's
        // retries (about 10 s for a GigE Vision camera) and achieves nothing:
        // such a camera is left to the end of the process instead.
        if (silent) return;
        if (stream) {
            arv_camera_stop_acquisition(camera, nullptr);
            g_object_unref(stream);
        }
        g_object_unref(camera);
    }

    bool Start() {
        GError* error = nullptr;
        if (!UseMono16()) return false;
        gint x = 0, y = 0, w = 0, h = 0;
        arv_camera_get_region(camera, &x, &y, &w, &h, &error);
        const guint payload = error ? 0 : arv_camera_get_payload(camera, &error);
        if (error) return Fail("cannot read the camera's frame size: " + Take(error));
        width = w;
        height = h;
        problem = CheckFrameSize(width, height);
        if (!problem.empty()) return false;
        arv_camera_set_acquisition_mode(camera, ARV_ACQUISITION_MODE_CONTINUOUS, &error);
        if (!error) stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
        if (error) return Fail("cannot open the camera's stream: " + Take(error));
        for (int i = 0; i < kStreamBuffers; ++i)
            arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
        arv_camera_start_acquisition(camera, &error);
        if (error) return Fail("cannot start the acquisition: " + Take(error));
        Diagnose(name, Description());
        return true;
    }

    // A camera that sends only damaged frames is as silent as one that sends
    // none: the timeout runs from the last whole frame.
    Read Next(Frame& frame) override {
        // A limit of 0 means no limit. The test comes before the wait, so a run of 5 frames ends
        // without waiting for a sixth.
        if (limit != 0 && delivered == limit) return Finish(Read::End);
        const auto since = std::chrono::steady_clock::now();
        while (!StopRequested()) {
            ArvBuffer* buffer =
                arv_stream_timeout_pop_buffer(stream, 100000);  // us: Ctrl-C is seen within 0.1 s
            const bool whole = buffer && Copy(buffer, frame);
            // Requeued whether the frame was whole, damaged or wrong. Without this the stream
            // would run out of its 16 buffers and lose every later frame. It is also why Copy must
            // copy the pixels rather than keep a pointer to them.
            if (buffer) arv_stream_push_buffer(stream, buffer);
            // Copy returns false in two cases: a damaged frame leaves `problem` empty and the wait
            // goes on, while a frame of the wrong size or format sets it and ends the input.
            if (!problem.empty()) return Finish(Read::Failed);
            if (whole) {
                ++delivered;
                return Read::Frame;
            }
            // Reached both when no buffer came and when a damaged one did. As each wait lasts up
            // to 0.1 s, the failure can come that much later than the timeout.
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() >=
                timeout) {
                problem = "the camera sent no whole frame for " + FormatSeconds(timeout) + " s";
                silent = true;
                return Finish(Read::Failed);
            }
        }
        return Finish(Read::End);
    }

    uint64_t Position() const override {
        // Bytes of pixels delivered, at 2 per sample: 3 frames of 640x480 give 1843200. Damaged
        // frames do not count. The casts keep the product in 64 bits.
        return delivered * uint64_t(width) * uint64_t(height) * 2;
    }

private:
    // A GenICam string feature as the device reports it; "" where it has none.
    std::string Feature(const char* feature) {
        GError* error = nullptr;
        const char* value = arv_camera_is_feature_available(camera, feature, &error)
                                ? arv_camera_get_string(camera, feature, &error)
                                : nullptr;
        g_clear_error(&error);
        return value ? value : "";
    }

    // The line at the start of the input: which camera, in what frame size.
    std::string Description() const {
        auto shown = [](const std::string& s) { return s.empty() ? std::string("(none)") : s; };
        std::string text = std::to_string(width) + "x" + std::to_string(height) +
                           " Mono16; vendor " + shown(device.vendor) + ", model " +
                           shown(device.model) + ", serial " + shown(device.serial) +
                           ", firmware " + shown(device.firmware);
        // Aravis asks for lost packets again wherever the camera offers it.
        if (ARV_IS_GV_STREAM(stream)) {
            ArvGvStreamPacketResend resend = ARV_GV_STREAM_PACKET_RESEND_NEVER;
            g_object_get(stream, "packet-resend", &resend, nullptr);
            text += resend == ARV_GV_STREAM_PACKET_RESEND_ALWAYS
                        ? "; packet resend on"
                        : "; packet resend off (the camera does not offer it)";
        }
        return text;
    }

    // Looks Mono16 up in the camera's list before setting it, so that a camera without it gets a
    // message naming the formats it does have.
    bool UseMono16() {
        GError* error = nullptr;
        guint count = 0;
        gint64* formats = arv_camera_dup_available_pixel_formats(camera, &count, &error);
        if (error) return Fail("cannot read the camera's pixel formats: " + Take(error));
        bool found = false;
        for (guint i = 0; i < count; ++i) found = found || formats[i] == ARV_PIXEL_FORMAT_MONO_16;
        g_free(formats);
        if (!found) {
            // The error is ignored because a failure is being reported already; the list of names
            // then just stays empty. Only the array is freed below, as the strings belong to
            // Aravis.
            const char** names =
                arv_camera_dup_available_pixel_formats_as_strings(camera, &count, nullptr);
            std::string offered;
            for (guint i = 0; names && i < count; ++i)
                offered += std::string(i ? ", " : "") + names[i];
            g_free(names);
            return Fail("the camera has no Mono16 pixel format (it has " + offered + ")");
        }
        arv_camera_set_pixel_format(camera, ARV_PIXEL_FORMAT_MONO_16, &error);
        // The format is read back because a write that reports no error does not prove the camera
        // took it. The second !error is evaluated after that read, so a failed read falls through
        // to the error report below instead of being taken for a different format.
        if (!error && arv_camera_get_pixel_format(camera, &error) != ARV_PIXEL_FORMAT_MONO_16 &&
            !error)
            return Fail("the camera does not take the Mono16 pixel format");
        if (error) return Fail("cannot set the pixel format to Mono16: " + Take(error));
        return true;
    }

    // True for a whole frame, copied into `frame`; a damaged one is reported
    // and counted. Sets `problem` for a frame that cannot be of this camera.
    bool Copy(ArvBuffer* buffer, Frame& frame) {
        const ArvBufferStatus status = arv_buffer_get_status(buffer);
        if (status != ARV_BUFFER_STATUS_SUCCESS) {
            ++damaged;
            Diagnose(name, "camera frame " + std::to_string(arv_buffer_get_frame_id(buffer)) +
                               " arrived damaged (" + StatusText(status) + "), not evaluated");
            return false;
        }
        size_t size = 0;
        const void* data = arv_buffer_get_image_data(buffer, &size);
        // The bytes one frame of the size settled in Start must have. A buffer holding more is
        // accepted and the rest ignored; one holding less would make the copy read past its end.
        const size_t bytes = size_t(width) * size_t(height) * 2;
        if (arv_buffer_get_image_pixel_format(buffer) != ARV_PIXEL_FORMAT_MONO_16 ||
            arv_buffer_get_image_width(buffer) != width ||
            arv_buffer_get_image_height(buffer) != height || size < bytes) {
            problem = "the camera sent a frame that is not " + std::to_string(width) + "x" +
                      std::to_string(height) + " Mono16";
            return false;
        }
        frame.width = width;
        frame.height = height;
        frame.Room(frame.Samples());
        std::memcpy(frame.samples.data(), data, bytes);
        ToHostOrder(frame.samples.data(), frame.Samples(), true);
        return true;
    }

    // The counts, once, when the input ends.
    Read Finish(Read result) {
        if (!finished) {
            finished = true;
            guint64 completed = 0, failures = 0, underruns = 0;
            arv_stream_get_statistics(stream, &completed, &failures, &underruns);
            lost = underruns + Missing();
            Diagnose(name, CountOf(delivered, "frame") + " evaluated, " + std::to_string(damaged) +
                               " damaged, " + std::to_string(lost) + " lost");
        }
        return result;
    }

    // Frames the stream saw go by without ever receiving them (GigE Vision).
    guint64 Missing() {
        // The statistic is looked up by name first because not every kind of stream has it; where
        // it is absent the count is 0.
        for (guint i = 0; i < arv_stream_get_n_infos(stream); ++i)
            if (std::strcmp(arv_stream_get_info_name(stream, i), "n_missing_frames") == 0)
                return arv_stream_get_info_uint64_by_name(stream, "n_missing_frames");
        return 0;
    }

    std::string name;
    ArvCamera* camera;
    ArvStream* stream = nullptr;
    uint64_t limit, delivered = 0;
    double timeout;
    bool finished = false, silent = false;
};

// Aravis's in-process camera, for trying the tool without one: only when asked
// for, so that a station's operator cannot pick it by mistake.
void EnableFake(bool withFake) {
    if (withFake) arv_enable_interface("Fake");
}

// The camera `id`, waiting up to `wait` seconds for it to appear (polled with
// a backoff from 50 ms to 1 s); null with the problem.
ArvCamera* FindCamera(const std::string& id, const LiveSettings& settings, std::string& problem) {
    const auto start = std::chrono::steady_clock::now();
    for (double backoff = 0.05;; backoff = std::min(backoff * 2, 1.0)) {
        GError* error = nullptr;
        if (ArvCamera* camera = arv_camera_new(id.c_str(), &error)) return camera;
        problem = "no camera " + id + ": " + Take(error);
        const double left =
            settings.wait -
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0 || StopRequested()) break;
        SleepUnlessStopped(std::min(backoff, left));
    }
    if (settings.wait > 0) problem += " (waited " + FormatSeconds(settings.wait) + " s)";
    if (!settings.withFake && id.rfind("Fake", 0) == 0)
        problem += "; Aravis's in-process fake camera needs --with-fake";
    return nullptr;
}

}  // namespace

std::unique_ptr<Source> OpenCameraSource(const std::string& name, const std::string& id,
                                         const LiveSettings& settings, std::string& problem) {
    EnableFake(settings.withFake);
    ArvCamera* camera = FindCamera(id, settings, problem);
    if (!camera) return nullptr;
    problem.clear();
    auto source = std::make_unique<CameraSource>(name, camera, settings.frames, settings.timeout);
    if (!source->Start()) {
        problem = source->problem;
        return nullptr;
    }
    return source;
}

std::string ListCameras(std::FILE* out, bool withFake) {
    EnableFake(withFake);
    arv_update_device_list();
    std::fprintf(out, "%-32s %-16s %-20s %-16s %s\n", "id", "vendor", "model", "address",
                 "protocol");
    for (guint i = 0; i < arv_get_n_devices(); ++i) {
        auto text = [](const char* s) { return s ? s : ""; };
        std::fprintf(out, "%-32s %-16s %-20s %-16s %s\n", text(arv_get_device_id(i)),
                     text(arv_get_device_vendor(i)), text(arv_get_device_model(i)),
                     text(arv_get_device_address(i)), text(arv_get_device_protocol(i)));
    }
    return "";
}

}  // namespace y16tool
