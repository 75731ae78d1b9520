#pragma once
// The test camera's first device running raw (YUY2 first) at width x height, 30 fps, in the
// program's own camera pipeline, for the benchmarks that record from it.
#include "engine/devices.h"
#include "engine/formats.h"
#include "engine/pipeline.h"

#include <cstdio>
#include <optional>

namespace kelumo::bench {

// Null, with the reason on stderr, when there is no such camera or it does not start.
inline Pipeline::Ptr startRawCamera(int width, int height) {
    const auto cameras = listCameras();
    if (cameras.empty()) {
        std::fprintf(stderr, "no camera (is the test camera on GST_PLUGIN_PATH?)\n");
        return nullptr;
    }
    const auto offered = gst::Caps::adopt(gst_device_get_caps(cameras.front().device.get()));
    std::optional<VideoFormat> format;
    for (const VideoFormat& f : formatsFromCaps(offered.get()))
        if (!f.isJpeg() && !f.isH264() && f.width == width && f.height == height && f.fps() == 30.0 &&
            (!format || f.rawFormat == QLatin1String("YUY2")))
            format = f;
    gst::Failure error;
    auto pipeline = format ? Pipeline::create(cameras.front().device.get(), &error) : nullptr;
    if (!pipeline || !pipeline->start(*format, &error)) {
        std::fprintf(stderr, "camera: %s\n", qPrintable(error.describe()));
        return nullptr;
    }
    return pipeline;
}

} // namespace kelumo::bench
