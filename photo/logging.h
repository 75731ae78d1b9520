#pragma once
// The photo module's logging category, "kelumo.photo": photos and the shutter sound. Debug output only when
// asked for with QT_LOGGING_RULES (for example "kelumo.*.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPhoto)
