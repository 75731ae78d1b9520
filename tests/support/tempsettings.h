#pragma once
// A fresh settings folder for one test (taken as the program's folder), with prompts answered by
// the test instead of a person. The user's own config folder ($XDG_CONFIG_HOME) points into a
// second fresh folder, so no test ever reads or writes the real one; the state folder
// ($XDG_STATE_HOME, where the recording journal and the state file live) into a third, so a window
// of one test never takes another test's recording, running at the same time, for one left over
// by a crash, and every test starts with nothing remembered.
#include "settings/options.h"
#include "shell/prompts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TempSettings {
public:
    TempSettings() : m_savedConfig(qgetenv("XDG_CONFIG_HOME")), m_savedState(qgetenv("XDG_STATE_HOME")) {
        kelumo::options::setSettingsDirForTesting(m_dir.path());
        kelumo::prompts::setTestMode(true);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    ~TempSettings() {
        kelumo::options::setSettingsDirForTesting(QString());
        kelumo::prompts::setTestMode(false);
        if (m_savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        if (m_savedState.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", m_savedState);
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    // Where the settings go when the program's folder cannot take them.
    QString userPath(const QString& name = QStringLiteral("Zorvint.ini")) const {
        return m_config.path() + QStringLiteral("/kelumo/") + name;
    }
    QString configDir() const { return m_config.path(); }
    // The state file, $XDG_STATE_HOME/kelumo/state.ini.
    QString statePath() const { return m_state.path() + QStringLiteral("/kelumo/state.ini"); }
    QString stateHome() const { return m_state.path(); }
    void writeState(const QByteArray& bytes) const {
        QDir().mkpath(m_state.path() + QStringLiteral("/kelumo"));
        QFile f(statePath());
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QString path(const QString& name = QStringLiteral("Zorvint.ini")) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }
    void write(const QByteArray& bytes, const QString& name = QStringLiteral("Zorvint.ini")) const {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QByteArray read(const QString& name = QStringLiteral("Zorvint.ini")) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QByteArray m_savedConfig;
    QByteArray m_savedState;
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    QTemporaryDir m_state;
};
