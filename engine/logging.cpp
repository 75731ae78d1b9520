/*
 * Defines the capture and record logging categories, each enabled from info level upward.
 */
#include "engine/logging.h"

Q_LOGGING_CATEGORY(lcCapture, "kelumo.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecord, "kelumo.record", QtInfoMsg)
