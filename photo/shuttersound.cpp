#include "photo/shuttersound.h"
#include "photo/logging.h"

#include <QFile>
#include <QMetaObject>

#include "gstreamer/errors.h"
#include "gstreamer/handles.h"

#include <gst/app/gstappsrc.h>

#include <mutex>

namespace kelumo {

// The bus's sync handler runs on GStreamer threads and must never reach a destroyed
// ShutterSound: it holds this link, which the destructor cuts under the mutex.
struct ShutterSoundLink {
    std::mutex mutex;
    ShutterSound* owner = nullptr;

    void notifyFinished(quint64 id) {
        std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(
                owner, [o = owner, id] { o->playbackFinished(id); }, Qt::QueuedConnection);
    }
};

namespace {

// One playback: its pipeline and the order of its state changes. Starting and stopping run on
// GStreamer's thread pool in no fixed order; the mutex and the flag make a stop win over a start
// that comes after it, so a released pipeline always ends in NULL before it is freed.
struct Playback {
    gst::Element pipeline;
    std::mutex mutex;
    bool stopped = false;

    // False when the pipeline cannot start (no usable audio output, for one).
    bool start() {
        std::lock_guard lock(mutex);
        return stopped ||
               gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    void stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

} // namespace

struct ShutterSound::Impl {
    std::shared_ptr<ShutterSoundLink> link = std::make_shared<ShutterSoundLink>();
    std::shared_ptr<Playback> current; // the playback under way, if any
    quint64 id = 0; // which playback `current` is, so a late report of an old one is ignored
};

namespace {

// What the bus's sync handler knows: whom to tell, and about which playback. It holds no
// reference to the pipeline (the bus belongs to it).
struct BusCall {
    std::shared_ptr<ShutterSoundLink> link;
    quint64 id;
};

struct StartCall {
    std::shared_ptr<ShutterSoundLink> link;
    std::shared_ptr<Playback> playback;
    quint64 id;
};

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* call = static_cast<BusCall*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        qCDebug(lcPhoto) << "shutter sound failed:" << gst::Failure::fromMessage(message).detail;
        call->link->notifyFinished(call->id);
        break;
    case GST_MESSAGE_EOS:
        call->link->notifyFinished(call->id);
        break;
    default:
        break;
    }
    // Nobody pops this bus; dropping keeps it from filling up. A dropped message belongs to the
    // handler: each one holds its source element, so one kept would keep the whole playback.
    gst::Message::adopt(message).reset();
    return GST_BUS_DROP;
}

template <typename T> void deleteData(gpointer data) {
    delete static_cast<T*>(data);
}

// State changes run on GStreamer's thread pool: opening an audio device (or failing to reach a
// sound server) may take a while, and the caller is the UI thread.
void startPlaying(GstElement*, gpointer data) {
    auto* call = static_cast<StartCall*>(data);
    if (!call->playback->start())
        call->link->notifyFinished(call->id);
}

void stopPlaying(GstElement*, gpointer data) {
    (*static_cast<std::shared_ptr<Playback>*>(data))->stop();
}

// Releases a playback without waiting; the pool's call keeps it alive until it is in NULL.
void releaseAsync(std::shared_ptr<Playback> playback) {
    if (!playback)
        return;
    GstElement* pipeline = playback->pipeline.get();
    gst_element_call_async(pipeline, stopPlaying, new std::shared_ptr<Playback>(std::move(playback)),
                           deleteData<std::shared_ptr<Playback>>);
}

gst::Element makePipeline(const QByteArray& wave) {
    GError* error = nullptr;
    // gst_parse_launch hands out a floating reference: sunk, the handle owns it.
    auto pipeline =
        gst::Element::sink(gst_parse_launch("appsrc name=src format=bytes caps=audio/x-wav ! "
                                            "wavparse ! audioconvert ! audioresample ! autoaudiosink",
                                            &error));
    gst::GErr holder(error);
    if (!pipeline || error) {
        qCDebug(lcPhoto) << "no shutter sound pipeline:" << (error ? error->message : "");
        return nullptr;
    }
    auto src = gst::Element::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    if (!src)
        return nullptr;
    // One buffer holds the whole file; wavparse reads it in push mode.
    GstBuffer* buffer = gst_buffer_new_memdup(wave.constData(), gsize(wave.size()));
    if (gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer) != GST_FLOW_OK ||
        gst_app_src_end_of_stream(GST_APP_SRC(src.get())) != GST_FLOW_OK)
        return nullptr;
    return pipeline;
}

} // namespace

ShutterSound::ShutterSound(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    d->link->owner = this;
}

ShutterSound::~ShutterSound() {
    {
        std::lock_guard lock(d->link->mutex);
        d->link->owner = nullptr;
    }
    // At destruction waiting is fine, and it leaves no playback running behind us.
    if (d->current)
        d->current->stop();
}

QByteArray ShutterSound::wave() {
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(":/sounds/shutter.wav"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

void ShutterSound::play() {
    try {
        // Played asynchronously: a new sound replaces the one still playing.
        releaseAsync(std::move(d->current));
        const QByteArray bytes = wave();
        if (bytes.isEmpty() || (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)))
            return;
        auto playback = std::make_shared<Playback>();
        playback->pipeline = makePipeline(bytes);
        if (!playback->pipeline)
            return;
        const quint64 id = ++d->id;
        auto bus = gst::Bus::adopt(gst_element_get_bus(playback->pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), onBusMessage, new BusCall{d->link, id}, deleteData<BusCall>);
        gst_element_call_async(playback->pipeline.get(), startPlaying, new StartCall{d->link, playback, id},
                               deleteData<StartCall>);
        d->current = std::move(playback);
    } catch (...) {
        // The sound is a courtesy: nothing about it may stop a snapshot.
    }
}

void ShutterSound::playbackFinished(quint64 id) {
    if (id == d->id)
        releaseAsync(std::move(d->current));
}

bool ShutterSound::isPlaying() const {
    return d->current != nullptr;
}

} // namespace kelumo
