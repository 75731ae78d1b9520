/*
 * Runs ffprobe and ffmpeg as child processes on a recorded file and turns their output into values
 * tests can compare. probe asks ffprobe for stream, packet and format entries as JSON and folds
 * them into one Probe. hasIndex reads the file's own bytes without any tool. decodeErrors decodes
 * every packet into ffmpeg's null output and returns its error text, and storedFrames copies the
 * first video stream into framemd5 output and keeps each line's digest. Each tool gets a fixed
 * time to finish; probe and storedFrames return a default or empty result when it times out or
 * fails.
 */
#include "support/ffprobe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

Probe probe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_entries",
                                        "stream=index,codec_type,codec_name,r_frame_rate,nb_read_frames:"
                                        "packet=stream_index,pts_time,dts_time,duration_time:format=duration",
                                        "-of", "json", path});
    Probe r;
    // On a 60 s timeout or a nonzero exit, r is returned as built, with ok still false.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // -1 means no stream of that type. With several video streams, the last one listed overwrites
    // the fields.
    int videoIndex = -1, audioIndex = -1;
    for (const QJsonValue& v : doc["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        if (s["codec_type"] == QLatin1String("video")) {
            videoIndex = s["index"].toInt();
            r.videoCodec = s["codec_name"].toString();
            r.rate = s["r_frame_rate"].toString();
            // nb_read_frames arrives as a JSON string, so it is converted through toString; it
            // becomes 0 when absent.
            r.videoFrames = s["nb_read_frames"].toString().toInt();
        } else if (s["codec_type"] == QLatin1String("audio")) {
            audioIndex = s["index"].toInt();
            r.hasAudio = true;
        }
    }
    for (const QJsonValue& v : doc["packets"].toArray()) {
        const QJsonObject pk = v.toObject();
        // AVI has no presentation times for H.264: ffprobe gives decoding times only.
        const QString at = pk[pk.contains("pts_time") ? "pts_time" : "dts_time"].toString();
        // A packet ends at its start plus its duration, e.g. 1.20 + 0.04 = 1.24. videoEnd and
        // audioEnd keep the largest end over all packets, not the end of the last packet in file
        // order.
        const double end = at.toDouble() + pk["duration_time"].toString().toDouble();
        if (pk["stream_index"].toInt() == videoIndex)
            r.videoEnd = std::max(r.videoEnd, end);
        else if (pk["stream_index"].toInt() == audioIndex)
            r.audioEnd = std::max(r.audioEnd, end);
    }
    r.duration = doc["format"].toObject()["duration"].toString().toDouble();
    r.ok = videoIndex >= 0;
    return r;
}

bool hasIndex(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(64);
    // A read shorter than 48 bytes, or a clear 0x10 bit in byte 44, returns false before the whole
    // file is searched.
    const bool flagged = head.size() >= 48 && (quint8(head[44]) & 0x10);
    return flagged && f.seek(0) && f.readAll().contains("idx1");
}

QString decodeErrors(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    if (!p.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // A failed run with nothing on standard error still returns a non-empty text, so an empty
    // result only means the file decoded cleanly.
    return errors.isEmpty() && p.exitCode() != 0 ? QStringLiteral("ffmpeg failed") : errors;
}

QList<QByteArray> storedFrames(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f",
                                            "framemd5", "-hash", "md5", "-"});
    QList<QByteArray> digests;
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return digests;
    // Lines starting with '#' are framemd5 header lines; the digest is the last comma-separated
    // field of each other line.
    for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            digests << line.split(',').last().trimmed();
    return digests;
}
