/*
 * Defines the kelumo.photo category, with info messages and above enabled by default.
 */
#include "photo/logging.h"

Q_LOGGING_CATEGORY(lcPhoto, "kelumo.photo", QtInfoMsg)
