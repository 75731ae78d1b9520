/*
 * Defines the settings logging category; by default, messages at info level and above are shown,
 * and debug messages are not.
 */
#include "settings/logging.h"

Q_LOGGING_CATEGORY(lcSettings, "kelumo.settings", QtInfoMsg)
