/*
 * Saves and restores camera controls by name. changedFromDefaults() keeps the controls whose
 * current value differs from the default, in the list's order. applyRemembered() reads the
 * camera's list once and matches each saved name against it. It checks the saved value against the
 * range and menu read then, and writes it only when it differs from the current value.
 */
#include "engine/remembercontrols.h"
#include "engine/logging.h"

#include <algorithm>

namespace kelumo {

ControlValues changedFromDefaults(const std::vector<CameraControl>& controls) {
    ControlValues out;
    for (const CameraControl& c : controls)
        if (c.value != c.defaultValue)
            out.emplace_back(c.name, c.value);
    return out;
}

int applyRemembered(CameraControls& camera, const ControlValues& values) {
    if (values.empty())
        return 0;
    // Read once: the checks below use these ranges and values, not any changed by sets made
    // earlier in the loop.
    const std::vector<CameraControl> offered = camera.read();
    int applied = 0;
    for (const auto& [name, value] : values) {
        const auto it = std::find_if(offered.begin(), offered.end(),
                                     [&](const CameraControl& c) { return c.name == name; });
        if (it == offered.end()) {
            qCInfo(lcCapture) << "remembered control not offered by this camera now, skipped:" << name;
            continue;
        }
        // Controls that are not menus always pass this test. A menu value must be one of the
        // listed entries, so an index in a hole of the menu is rejected.
        const bool inMenu =
            it->type != CameraControl::Type::Menu ||
            std::any_of(it->menu.begin(), it->menu.end(), [&](const auto& e) { return e.first == value; });
        if (value < it->minimum || value > it->maximum || !inMenu) {
            qCInfo(lcCapture) << "remembered control value out of the camera's range now, skipped:" << name
                              << value << "range" << it->minimum << it->maximum;
            continue;
        }
        // A value already in place counts as applied without a set call, even on an inactive
        // control.
        if (it->value == value) {
            ++applied;
            continue;
        }
        if (it->inactive || !camera.set(it->id, value)) {
            qCInfo(lcCapture) << "the camera did not take a remembered control, skipped:" << name << value;
            continue;
        }
        ++applied;
    }
    return applied;
}

} // namespace kelumo
