/*
 * Removes every KELUMO_TESTCAM_ variable from this process's environment.
 */
#include "support/testcamera.h"

#include <QList>
#include <QtGlobal>

#include <cstring>

extern char** environ;

void resetTestCamera() {
    QList<QByteArray> names;
    // Names are collected first and unset afterwards, so environ is not changed while it is being
    // walked.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KELUMO_TESTCAM_", 15) == 0)
            names << QByteArray(*e, std::strchr(*e, '=') ? std::strchr(*e, '=') - *e : -1);
    for (const QByteArray& name : names)
        qunsetenv(name.constData());
}
