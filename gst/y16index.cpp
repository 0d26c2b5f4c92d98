// The GStreamer element y16index: a passthrough filter on GRAY16_LE video that
// posts the quality figures of every frame as an element message. A host of
// the library like any other: it calls GetIndexofY16 and nothing internal.
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>

#include "GetIndexofY16.h"
#include "rect.h"

// The category object behind this element's log lines. PluginInit has to initialise it before the
// type is registered and instances start to log.
GST_DEBUG_CATEGORY_STATIC(y16index_debug);
#define GST_CAT_DEFAULT y16index_debug

namespace {

using y16tool::Rect;

// One element's state. SetCaps fills info and both rectangles, TransformIp reads them for each
// buffer, Start resets the counter and Stop drops the scratch buffer. GObject hands the struct
// over zero-filled, so pointers start null and counts at 0. The object lock guards a, b and
// silent, which an application thread may set while buffers flow; the other fields are used
// without it.
struct Y16Index {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GstBaseTransform parent;
    // Owned strings. Setting the property to NULL stores a null pointer here, which ResolveRect
    // treats like the empty string.
    gchar* a;  // "L,T,R,B", or empty for the default box
    gchar* b;
    gboolean silent;
    // Set when caps are negotiated.
    GstVideoInfo info;
    // The resolved rectangles, already checked against the size in info; the three are replaced
    // together.
    Rect rectA, rectB;
    // Rows with padding, or samples not on a 2-byte boundary, are copied here
    // first: the library takes rows back to back.
    uint16_t* scratch;
    // Counted in samples, not bytes, and 0 whenever scratch is null.
    gsize scratchSamples;
    // The index the next buffer gets. Silent frames count too, so an index remains the buffer's
    // position since Start.
    guint64 frames;
    // Negotiation is retried with the same caps; its problem is posted once.
    gchar* lastProblem;
};

struct Y16IndexClass {
    GstBaseTransformClass parent;
};

// Property id 0 is reserved by GObject, so the real ones start at 1.
enum { PROP_0, PROP_A, PROP_B, PROP_SILENT };

GType y16index_get_type();
// Also declares y16index_init and y16index_class_init, defined further down, and the
// y16index_parent_class pointer that Finalize chains up through.
G_DEFINE_TYPE(Y16Index, y16index, GST_TYPE_BASE_TRANSFORM)

Y16Index* Self(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, y16index_get_type(), Y16Index);
}

// The rectangle named `name` for a width x height frame, or the problem with it.
std::string ResolveRect(const char* name, const char* text, bool isA, int32_t width, int32_t height,
                        Rect& r) {
    // Defaults depend on the frame size, so they are worked out afresh at each negotiation and not
    // stored in the property. An empty result means success. r may already be overwritten when a
    // problem is returned, so callers pass a local.
    if (text == nullptr || *text == '\0') {
        r = isA ? y16tool::DefaultA(width, height) : y16tool::DefaultB(width, height);
    } else if (!y16tool::ParseRect(text, r)) {
        return std::string("rectangle ") + name + " '" + text + "' is not L,T,R,B";
    }
    return y16tool::CheckRect(name, r, width, height);
}

// Works on locals and commits to self only once both rectangles have passed, so refused caps leave
// the previous info and rectangles as they were. A is resolved first, and B is looked at only if A
// is good.
gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
    Y16Index* self = Self(trans);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, incaps)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("caps %" GST_PTR_FORMAT " are not video", incaps), (nullptr));
        return FALSE;
    }
    const int32_t width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    Rect a, b;
    // SetProperty frees the old strings, so the lock is held while they are parsed. It is released
    // before any error is posted, because posting a message takes the same non-recursive lock.
    GST_OBJECT_LOCK(self);
    std::string problem = ResolveRect("A", self->a, true, width, height, a);
    if (problem.empty()) problem = ResolveRect("B", self->b, false, width, height, b);
    GST_OBJECT_UNLOCK(self);
    if (!problem.empty()) {
        // g_strcmp0 accepts null, so the first problem after Start always differs and is posted. A
        // repeat of the same text only returns FALSE.
        if (g_strcmp0(self->lastProblem, problem.c_str()) != 0) {
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", problem.c_str()), (nullptr));
            g_free(self->lastProblem);
            self->lastProblem = g_strdup(problem.c_str());
        }
        return FALSE;
    }
    self->info = info;
    self->rectA = a;
    self->rectB = b;
    GST_INFO_OBJECT(self, "%dx%d, A %d,%d,%d,%d, B %d,%d,%d,%d", width, height, a.left, a.top,
                    a.right, a.bottom, b.left, b.top, b.right, b.bottom);
    return TRUE;
}

// The frame's samples as rows back to back in native order: the mapped data
// itself when it already is, else a copy in scratch.
const uint16_t* Samples(Y16Index* self, const GstVideoFrame& frame) {
    const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // The stride comes from the mapped frame and not from self->info, since a buffer's video meta
    // can give its own.
    const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const gsize width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // A row of 640 samples with a stride of 1280 is packed. With 5 samples a row needs 10 bytes,
    // but GStreamer's default stride rounds up to 12, so that frame is copied.
    const bool packed =
        gsize(stride) == width * 2 && reinterpret_cast<uintptr_t>(data) % alignof(uint16_t) == 0;
    if (packed && G_BYTE_ORDER == G_LITTLE_ENDIAN) return reinterpret_cast<const uint16_t*>(data);
    // Only the sample count matters, as rows are stored without gaps: 640x480 and 480x640 can
    // share one buffer. Old contents need not survive, because every sample is rewritten below.
    if (self->scratchSamples != width * height) {
        g_free(self->scratch);
        self->scratch = g_new(uint16_t, width * height);
        self->scratchSamples = width * height;
    }
    for (gsize y = 0; y < height; ++y) {
        const guint8* row = data + y * stride;
        uint16_t* out = self->scratch + y * width;
        // Joining single bytes works at odd addresses and in either host byte order: bytes 0x34,
        // 0x12 give 0x1234.
        for (gsize x = 0; x < width; ++x) out[x] = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
    }
    return self->scratch;
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    Y16Index* self = Self(trans);
    // Taken before the silent check and the mapping, so skipped or failed buffers use up an index
    // as well.
    const guint64 index = self->frames++;
    GST_OBJECT_LOCK(self);
    const bool silent = self->silent;
    GST_OBJECT_UNLOCK(self);
    if (silent) return GST_FLOW_OK;

    GstVideoFrame frame;
    // Read access is enough, and it avoids needing a writable buffer, which passthrough does not
    // promise.
    if (!gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED,
                          ("frame %" G_GUINT64_FORMAT ": buffer of %" G_GSIZE_FORMAT
                           " bytes does not hold a %dx%d frame",
                           index, gst_buffer_get_size(buffer), GST_VIDEO_INFO_WIDTH(&self->info),
                           GST_VIDEO_INFO_HEIGHT(&self->info)),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    const Rect& a = self->rectA;
    const Rect& b = self->rectB;
    // Samples may return a pointer into the mapping, so the frame must stay mapped until this call
    // is done; the result holds plain numbers and outlives it.
    const IndexofY16 r = GetIndexofY16(
        Samples(self, frame), a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
        GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
    gst_video_frame_unmap(&frame);

    // The arguments are variadic, so each value must have exactly the type its GType names, hence
    // the guint64 and gint casts. The final nullptr ends the list.
    GstStructure* s = gst_structure_new(
        "y16index", "frame", G_TYPE_UINT64, index, "pts", G_TYPE_UINT64,
        guint64(GST_BUFFER_PTS(buffer)), "halfDiff", G_TYPE_INT, gint(r.halfDiff), "mean",
        G_TYPE_DOUBLE, r.mean, "stdDev", G_TYPE_DOUBLE, r.stdDev, "nonUniformity", G_TYPE_DOUBLE,
        r.nonUniformity, "contrastToNoise", G_TYPE_DOUBLE, r.contrastToNoise, nullptr);
    // The message takes over the structure and posting takes over the message, so nothing is freed
    // here.
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
    return GST_FLOW_OK;
}

// Each run numbers its frames from 0 again, and a problem posted in an earlier run can be posted
// once more.
gboolean Start(GstBaseTransform* trans) {
    Y16Index* self = Self(trans);
    self->frames = 0;
    g_clear_pointer(&self->lastProblem, g_free);
    return TRUE;
}

gboolean Stop(GstBaseTransform* trans) {
    Y16Index* self = Self(trans);
    g_free(self->scratch);
    self->scratch = nullptr;
    // Must be reset with the pointer: if it stayed at 327680, the next 640x512 frame would skip
    // the allocation in Samples and write through null.
    self->scratchSamples = 0;
    return TRUE;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    Y16Index* self = Self(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_A:
        case PROP_B: {
            // A reference to the member pointer, so the assignment below replaces the element's
            // own string. The new text is parsed at the next SetCaps, not here.
            gchar*& text = id == PROP_A ? self->a : self->b;
            g_free(text);
            text = g_value_dup_string(value);
            break;
        }
        case PROP_SILENT: self->silent = g_value_get_boolean(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    Y16Index* self = Self(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        // g_value_set_string copies the text, so the caller keeps nothing that a later SetProperty
        // could free.
        case PROP_A: g_value_set_string(value, self->a); break;
        case PROP_B: g_value_set_string(value, self->b); break;
        case PROP_SILENT: g_value_set_boolean(value, self->silent); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    Y16Index* self = Self(object);
    g_free(self->a);
    g_free(self->b);
    g_free(self->scratch);
    g_free(self->lastProblem);
    // Chaining up comes last, since the parent's finalize leads to the instance itself being
    // released.
    G_OBJECT_CLASS(y16index_parent_class)->finalize(object);
}

void y16index_class_init(Y16IndexClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    // The static-strings flag lets GObject keep pointers to the names and descriptions without
    // copying, so they must be literals or live as long.
    const auto flags =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        object, PROP_A,
        g_param_spec_string(
            "a", "Rectangle A",
            "Signal rectangle \"L,T,R,B\" in frame coordinates, right and bottom exclusive; "
            "empty: a box of a quarter of the width and height at the centre",
            "", flags));
    g_object_class_install_property(
        object, PROP_B,
        g_param_spec_string("b", "Rectangle B",
                            "Reference rectangle \"L,T,R,B\", right and bottom exclusive; "
                            "empty: the default box of A moved to the top-left corner",
                            "", flags));
    g_object_class_install_property(
        object, PROP_SILENT,
        g_param_spec_boolean("silent", "Silent", "Post no messages (and evaluate nothing)", FALSE,
                             flags));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Y16 thermal frame quality", "Filter/Analyzer/Video",
        "Passes GRAY16_LE frames through unchanged and posts an element message \"y16index\" for "
        "each: "
        "frame (guint64, from 0), pts (guint64 ns, GST_CLOCK_TIME_NONE if none), halfDiff (gint), "
        "mean, stdDev, nonUniformity, contrastToNoise (gdouble), as GetIndexofY16 returns them",
        "y16index developers");
    // One caps object serves both pads. Each template keeps its own reference, so the one held
    // here is dropped afterwards.
    GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE("GRAY16_LE"));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
    transform->set_caps = SetCaps;
    transform->transform_ip = TransformIp;
    transform->start = Start;
    transform->stop = Stop;
    // Called on passthrough too, with a buffer that is only read.
    transform->transform_ip_on_passthrough = TRUE;
}

// Defaults in the property specs are not applied to instances by themselves, so the empty strings
// are set here; silent is already FALSE from the zero fill.
void y16index_init(Y16Index* self) {
    self->a = g_strdup("");
    self->b = g_strdup("");
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

gboolean PluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(y16index_debug, "y16index", 0, "Y16 thermal frame quality");
    // Rank none keeps automatic plugging from choosing the element; a pipeline has to name it.
    return gst_element_register(plugin, "y16index", GST_RANK_NONE, y16index_get_type());
}

}  // namespace

// The origin is the project's front page, relative to its source tree: the
// project has no published address of its own.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, y16index,
                  "Quality figures of Y16 thermal frames", PluginInit, Y16INDEX_VERSION, "MIT/X11",
                  "y16index", "README.md")
