#pragma once
// Camera controls kept per camera: the values a user set that differ from the camera's own
// defaults, and putting them back when that camera connects again.
#include "engine/cameracontrols.h"

#include <QString>
#include <utility>
#include <vector>

namespace kelumo {

// Control name and value, in the camera's order.
using ControlValues = std::vector<std::pair<QString, qint32>>;

// The controls whose value differs from the camera's default.
ControlValues changedFromDefaults(const std::vector<CameraControl>& controls);

// Sets each remembered value that the camera still offers and can take now: a control of that
// name, active, the value within its range (and, for a menu, one of its entries). Every other
// one is skipped with a log line. Returns how many were set.
int applyRemembered(CameraControls& camera, const ControlValues& values);

} // namespace kelumo
