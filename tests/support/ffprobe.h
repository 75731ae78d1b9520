#pragma once
// What ffprobe (package ffmpeg) makes of a recorded file: the one reading every test shares.
#include <QByteArray>
#include <QList>
#include <QString>

struct Probe {
    bool ok = false; // ffprobe read the file and found a video stream
    QString videoCodec, rate;
    int videoFrames = 0; // frames that decode
    bool hasAudio = false;
    double duration = 0;               // from the index and headers; 0 when ffprobe finds none
    double videoEnd = 0, audioEnd = 0; // the last packet's time + its duration
};

Probe probe(const QString& path);

// The muxer's index is there: the main header says so and an idx1 chunk follows the movie data.
bool hasIndex(const QString& path);

// What ffmpeg reports while decoding every packet of the file ("-v error"): empty for a file that
// decodes cleanly; a text of its own when ffmpeg cannot be run.
QString decodeErrors(const QString& path);

// The digest of each video frame as the file stores it, in order (ffmpeg, no decoding); empty
// when ffmpeg cannot read the file.
QList<QByteArray> storedFrames(const QString& path);
