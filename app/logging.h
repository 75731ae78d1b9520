#pragma once
// The app module's logging category, "kelumo.app": the application's set-up. Debug output only when asked for
// with QT_LOGGING_RULES (for example "kelumo.*.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
