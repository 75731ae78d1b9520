#pragma once
// Whether a process has a window on the (virtual) X display: asked of the X server itself
// (xwininfo and xprop, package x11-utils), so that it holds for any program, ours or not.
#include <QtGlobal>

// A top-level window that belongs to pid (by its _NET_WM_PID) is mapped and viewable.
bool hasShownWindow(qint64 pid);
