#pragma once
// The test camera's settings, which it reads from KELUMO_TESTCAM_* variables at each device probe.

// Puts the test camera back to its plain self: one camera and its microphone, present and
// working, in its built-in formats (every KELUMO_TESTCAM_* variable unset).
void resetTestCamera();
