#pragma once
// The shutter sound: a RIFF/WAVE held in the resources (PCM, mono, 22,255 Hz, 8-bit, 9,220
// samples, 9,264 bytes), played from memory through GStreamer. play() returns at once; every
// failure (no sound device, no plugin) is swallowed.
#include <QByteArray>
#include <QObject>
#include <memory>

namespace kelumo {

class ShutterSound : public QObject {
    Q_OBJECT
public:
    explicit ShutterSound(QObject* parent = nullptr);
    ~ShutterSound() override;

    static QByteArray wave(); // the stored WAV bytes
    void play();

    // A playback is under way: set by play(), cleared on the UI thread once it has ended,
    // failed or been replaced.
    bool isPlaying() const;

private:
    friend struct ShutterSoundLink;
    void playbackFinished(quint64 id); // on the UI thread: release the playback if it is current

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kelumo
