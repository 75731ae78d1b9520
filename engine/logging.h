#pragma once
// The engine's logging categories (the capture widgets log through them too). Debug output only when asked
// for with QT_LOGGING_RULES (for example "kelumo.*.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCapture) // "kelumo.capture": the camera, its pipeline and dialogs
Q_DECLARE_LOGGING_CATEGORY(lcRecord)  // "kelumo.record": recordings and their files
