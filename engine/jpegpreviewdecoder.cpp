/*
 * Decodes Motion JPEG for the preview through libjpeg, choosing for each frame the smallest
 * eighth-scale whose output still covers the view size held in two atomic properties. GStreamer
 * calls start to create one decompressor that every frame reuses, handle_frame to map each input
 * buffer and run decode(), and stop to destroy it; set_format only clears the remembered output
 * size. decode() reads the header, picks the scale, renegotiates when the scaled size changes,
 * then writes scanlines straight into the allocated output frame. Fatal libjpeg errors longjmp
 * back into decode(), and those frames are released and counted instead of ending the stream.
 */
#include "engine/jpegpreviewdecoder.h"

#include "engine/logging.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

// libjpeg's header needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <utility>

namespace kelumo {

// Example: a 640x480 picture for a 320x241 view tries m=4 (320x240, one row short) and settles on
// m=5 (400x300); a 3840x2160 picture gives m=1 (480x270).
int previewScaleEighths(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return 8;
    for (int m = 1; m < 8; ++m) {
        // libjpeg's own rounding of a scaled size (jdiv_round_up).
        const long long w = (static_cast<long long>(pictureWidth) * m + 7) / 8;
        const long long h = (static_cast<long long>(pictureHeight) * m + 7) / 8;
        if (w >= viewWidth && h >= viewHeight)
            return m;
    }
    return 8;
}

namespace {

#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kOutputSpace = JCS_EXT_BGRX; // the bytes of QImage::Format_RGB32 here
constexpr GstVideoFormat kOutputFormat = GST_VIDEO_FORMAT_BGRx;
// Spliced into the source pad template's caps string, so it has to name the same format as
// kOutputFormat.
#define KELUMO_PREVIEW_FORMAT "BGRx"
#else
// On big-endian machines the X,R,G,B bytes form the 0xffRRGGBB word that QImage::Format_RGB32
// uses.
constexpr J_COLOR_SPACE kOutputSpace = JCS_EXT_XRGB;
constexpr GstVideoFormat kOutputFormat = GST_VIDEO_FORMAT_xRGB;
#define KELUMO_PREVIEW_FORMAT "xRGB"
#endif

// The manager must be the first member: libjpeg only hands back info->err, and onJpegError casts
// that pointer to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// A fatal libjpeg error: back to the setjmp in decode().
[[noreturn]] void onJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    // This lands on whichever setjmp was armed last: the one in decStart while the decompressor is
    // being created, or the one in decode() for each frame.
    std::longjmp(errors->jump, 1);
}

// Warnings are about damaged data libjpeg worked round (the picture is still shown); nothing to say.
void onJpegMessage(j_common_ptr, int) {}

// The GstVideoDecoder parent has to come first, because self_of() and decode() treat the element
// pointer as this struct.
struct JpegPreviewDec {
    GstVideoDecoder parent;
    // Created in decStart and reused for every frame; each frame ends with either finish or abort,
    // which leaves it ready for the next header.
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    bool jpegReady;             // streaming thread (start/stop/handle_frame) only
    gint viewWidth, viewHeight; // atomic
    guint64 skipped;            // under the object lock
    bool warned;                // streaming thread only
    // Zero means no output state has been set yet, so the next decoded frame always sets and
    // negotiates one.
    int outWidth, outHeight;    // the output state set last; streaming thread only
};

struct JpegPreviewDecClass {
    GstVideoDecoderClass parent_class;
};

enum { PROP_0, PROP_VIEW_WIDTH, PROP_VIEW_HEIGHT, PROP_FRAMES_SKIPPED };

GType jpeg_preview_dec_get_type();
// Generates jpeg_preview_dec_get_type(), which registerJpegPreviewDecoder() passes to GStreamer,
// and wires up the class_init and init functions below.
G_DEFINE_TYPE(JpegPreviewDec, jpeg_preview_dec, GST_TYPE_VIDEO_DECODER)

JpegPreviewDec* self_of(gpointer p) {
    return reinterpret_cast<JpegPreviewDec*>(p);
}

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/jpeg"));
// Any width and height is allowed, because the output size follows each frame's header and the
// chosen scale.
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format=(string)" KELUMO_PREVIEW_FORMAT
                                            ", width=(int)[1,max], height=(int)[1,max]"));

gboolean decStart(GstVideoDecoder* decoder) {
    JpegPreviewDec* self = self_of(decoder);
    // The error hooks go in before jpeg_create_decompress, since creation can already raise a
    // fatal error.
    self->jpeg.err = jpeg_std_error(&self->errors.manager);
    self->errors.manager.error_exit = onJpegError;
    self->errors.manager.emit_message = onJpegMessage;
    if (setjmp(self->errors.jump))
        return FALSE; // out of memory inside libjpeg
    jpeg_create_decompress(&self->jpeg);
    self->jpegReady = true;
    self->outWidth = self->outHeight = 0;
    self->warned = false;
    return TRUE;
}

// jpegReady stops a decompressor that was never created, or is already gone, from being destroyed.
gboolean decStop(GstVideoDecoder* decoder) {
    JpegPreviewDec* self = self_of(decoder);
    if (self->jpegReady)
        jpeg_destroy_decompress(&self->jpeg);
    self->jpegReady = false;
    return TRUE;
}

gboolean decSetFormat(GstVideoDecoder* decoder, GstVideoCodecState*) {
    // The output size follows each frame's own header, so a new input format only asks for a
    // fresh output state.
    self_of(decoder)->outWidth = self_of(decoder)->outHeight = 0;
    return TRUE;
}

// Decodes one frame into a newly allocated output frame. False (with errors.message) when the
// data is no picture libjpeg can decode; *flow says whether the output could be given.
bool decode(JpegPreviewDec* self, GstVideoCodecFrame* frame, const guint8* data, gsize size,
            GstFlowReturn* flow) {
    auto* decoder = reinterpret_cast<GstVideoDecoder*>(self);
    jpeg_decompress_struct* j = &self->jpeg;
    GstVideoFrame out;
    // It is volatile because it changes after setjmp and is read after a longjmp, where a
    // non-volatile local would have an indeterminate value.
    volatile bool mapped = false;
    *flow = GST_FLOW_OK;
    // Only plain data lives across this point: libjpeg leaves by longjmp.
    if (setjmp(self->errors.jump)) {
        if (mapped)
            gst_video_frame_unmap(&out);
        // Aborting rather than destroying keeps the decompressor usable for the next frame.
        jpeg_abort_decompress(j);
        return false;
    }
    // The source reads the caller's mapping directly, so decHandleFrame keeps the input buffer
    // mapped until this returns.
    jpeg_mem_src(j, data, static_cast<unsigned long>(size));
    // With TRUE, a stream that holds tables but no image is a fatal error and ends in the longjmp
    // branch.
    jpeg_read_header(j, TRUE);
    j->scale_num = static_cast<unsigned>(
        previewScaleEighths(static_cast<int>(j->image_width), static_cast<int>(j->image_height),
                            g_atomic_int_get(&self->viewWidth), g_atomic_int_get(&self->viewHeight)));
    j->scale_denom = 8;
    j->out_color_space = kOutputSpace;
    j->dct_method = JDCT_ISLOW;
    // output_width and output_height hold the scaled size only after this call.
    jpeg_start_decompress(j);

    const int width = static_cast<int>(j->output_width), height = static_cast<int>(j->output_height);
    // A change in view size or in camera resolution alters the scaled size in the middle of the
    // stream, and only then is the output state set and renegotiated.
    if (width != self->outWidth || height != self->outHeight) {
        GstVideoCodecState* state = gst_video_decoder_set_output_state(
            decoder, kOutputFormat, static_cast<guint>(width), static_cast<guint>(height), nullptr);
        gst_video_codec_state_unref(state);
        // The cached size stays unchanged on failure, so the next frame attempts negotiation
        // again; returning true makes decHandleFrame pass the flow on instead of counting a skip.
        if (!gst_video_decoder_negotiate(decoder)) {
            jpeg_abort_decompress(j);
            *flow = GST_FLOW_NOT_NEGOTIATED;
            return true;
        }
        self->outWidth = width;
        self->outHeight = height;
    }
    *flow = gst_video_decoder_allocate_output_frame(decoder, frame);
    if (*flow != GST_FLOW_OK) {
        jpeg_abort_decompress(j);
        return true;
    }
    GstVideoCodecState* state = gst_video_decoder_get_output_state(decoder);
    // The negotiated video info supplies the plane pointer and stride, which may be wider than
    // width times four.
    const bool ok = gst_video_frame_map(&out, &state->info, frame->output_buffer, GST_MAP_WRITE);
    gst_video_codec_state_unref(state);
    if (!ok) {
        jpeg_abort_decompress(j);
        *flow = GST_FLOW_ERROR;
        return true;
    }
    // Set only after a successful map, so that the longjmp branch unmaps exactly when there is a
    // mapping to undo.
    mapped = true;
    auto* pixels = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
    const gsize stride = static_cast<gsize>(GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
    // Rows are requested up to 16 at a time, each pointing at its own stride-spaced line;
    // jpeg_read_scanlines may return fewer rows, and the loop picks up from output_scanline.
    while (j->output_scanline < j->output_height) {
        JSAMPROW rows[16];
        const unsigned n = std::min(16u, j->output_height - j->output_scanline);
        for (unsigned i = 0; i < n; ++i)
            rows[i] = pixels + (j->output_scanline + i) * stride;
        jpeg_read_scanlines(j, rows, n);
    }
    jpeg_finish_decompress(j);
    mapped = false;
    gst_video_frame_unmap(&out);
    return true;
}

GstFlowReturn decHandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame) {
    JpegPreviewDec* self = self_of(decoder);
    GstMapInfo in;
    // An unmappable input buffer is dropped without being counted as skipped.
    if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ)) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_OK;
    }
    GstFlowReturn flow = GST_FLOW_OK;
    // Without a decompressor, the frame counts as undecodable and is logged as "no decoder".
    const bool decoded = self->jpegReady && decode(self, frame, in.data, in.size, &flow);
    gst_buffer_unmap(frame->input_buffer, &in);
    if (!decoded) {
        // One bad frame (a glitch on the line) must not end the preview: skip it.
        GST_OBJECT_LOCK(self);
        // Incremented under the object lock, because frames-skipped is read from other threads.
        ++self->skipped;
        GST_OBJECT_UNLOCK(self);
        // warned is reset in decStart, so only the first failed frame after each start is logged.
        if (!std::exchange(self->warned, true))
            qCWarning(lcCapture) << "a camera frame could not be decoded and was skipped:"
                                 << (self->jpegReady ? self->errors.message : "no decoder");
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_OK;
    }
    // Decoding worked but the output could not be given, so the flow, for example NOT_NEGOTIATED,
    // goes upstream.
    if (flow != GST_FLOW_OK) {
        gst_video_decoder_release_frame(decoder, frame);
        return flow;
    }
    // Hands the filled output buffer downstream.
    return gst_video_decoder_finish_frame(decoder, frame);
}

void decSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    JpegPreviewDec* self = self_of(object);
    switch (id) {
    case PROP_VIEW_WIDTH:
        // The atomic store lets the streaming thread read the new size at the next frame header,
        // with no lock taken.
        g_atomic_int_set(&self->viewWidth, g_value_get_int(value));
        break;
    case PROP_VIEW_HEIGHT:
        g_atomic_int_set(&self->viewHeight, g_value_get_int(value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void decGetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    JpegPreviewDec* self = self_of(object);
    switch (id) {
    case PROP_VIEW_WIDTH:
        g_value_set_int(value, g_atomic_int_get(&self->viewWidth));
        break;
    case PROP_VIEW_HEIGHT:
        g_value_set_int(value, g_atomic_int_get(&self->viewHeight));
        break;
    case PROP_FRAMES_SKIPPED:
        GST_OBJECT_LOCK(self);
        g_value_set_uint64(value, self->skipped);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void jpeg_preview_dec_class_init(JpegPreviewDecClass* klass) {
    auto* objectClass = G_OBJECT_CLASS(klass);
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    auto* decoderClass = GST_VIDEO_DECODER_CLASS(klass);
    objectClass->set_property = decSetProperty;
    objectClass->get_property = decGetProperty;
    const auto flags =
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(objectClass, PROP_VIEW_WIDTH,
                                    g_param_spec_int("view-width", "View width",
                                                     "Width the decoded picture must cover", 1, G_MAXINT, 320,
                                                     flags));
    g_object_class_install_property(objectClass, PROP_VIEW_HEIGHT,
                                    g_param_spec_int("view-height", "View height",
                                                     "Height the decoded picture must cover", 1, G_MAXINT,
                                                     241, flags));
    // Read-only: only decHandleFrame increments it, and decGetProperty reads it under the object
    // lock.
    g_object_class_install_property(
        objectClass, PROP_FRAMES_SKIPPED,
        g_param_spec_uint64("frames-skipped", "Frames skipped", "Frames that could not be decoded", 0,
                            G_MAXUINT64, 0,
                            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Kelumo preview JPEG decoder", "Codec/Decoder/Image",
                                          "Decodes Motion JPEG at the smallest scale that covers the view",
                                          "Kelumo");
    decoderClass->start = decStart;
    decoderClass->stop = decStop;
    decoderClass->set_format = decSetFormat;
    decoderClass->handle_frame = decHandleFrame;
}

void jpeg_preview_dec_init(JpegPreviewDec* self) {
    self->viewWidth = 320;
    self->viewHeight = 241;
    // Packetized input means every input buffer arrives as one whole frame, so no parse step is
    // needed.
    gst_video_decoder_set_packetized(GST_VIDEO_DECODER(self), TRUE);
}

} // namespace

bool registerJpegPreviewDecoder() {
    // The static is initialised only once and in a thread-safe way, so every later call returns
    // the first outcome, including a failure; a null plugin registers the element inside the
    // program.
    static const bool registered =
        gst_element_register(nullptr, kJpegPreviewDecoder, GST_RANK_NONE, jpeg_preview_dec_get_type());
    return registered;
}

} // namespace kelumo
