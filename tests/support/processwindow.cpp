/*
 * Asks the X server, through xwininfo and xprop, whether any top-level window belonging to a
 * process is viewable.
 */
#include "support/processwindow.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace {
// Returns the program's standard output, or an empty string when it does not finish within 10 s.
// The exit code is not checked.
QString run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}
} // namespace

bool hasShownWindow(qint64 pid) {
    // Captures the window id from each indented line of the root's children listing.
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "),
                                          QRegularExpression::MultilineOption);
    const QString tree =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    const QString wanted = QStringLiteral("_NET_WM_PID(CARDINAL) = %1").arg(pid);
    for (auto it = child.globalMatch(tree); it.hasNext();) {
        const QString id = it.next().captured(1);
        // Windows whose _NET_WM_PID output lacks the wanted text are skipped, including windows
        // without the property.
        if (!run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID")})
                 .contains(wanted))
            continue;
        if (run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                .contains(QLatin1String("IsViewable")))
            return true;
    }
    return false;
}
