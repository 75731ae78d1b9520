#pragma once
// The settings module's logging category, "kelumo.settings": the settings file. Debug output only when asked
// for with QT_LOGGING_RULES (for example "kelumo.*.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
