#pragma once
// What a recording branch tells its owner, always on the owner's thread: the streaming threads
// hand these over through queued calls and never call them directly.
#include "gstreamer/errors.h"

namespace kelumo {

struct RecordingBranch;

class RecordingEvents {
public:
    // An element inside the branch failed.
    virtual void branchFailed(const RecordingBranch& branch, const gst::Failure& reason) = 0;
    // The muxer has written everything, or the branch stopped taking frames: an end under way
    // may be finished now.
    virtual void branchSettled(const RecordingBranch& branch) = 0;

protected:
    ~RecordingEvents() = default;
};

} // namespace kelumo
