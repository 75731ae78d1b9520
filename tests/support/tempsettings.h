#pragma once
// A fresh settings folder for one test, with prompts answered by the test instead of a person.
#include "app/prompts.h"
#include "settings/options.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

class TempSettings {
public:
    TempSettings()
    {
        kelumo::options::setSettingsDirForTesting(m_dir.path());
        kelumo::prompts::setTestMode(true);
    }
    ~TempSettings()
    {
        kelumo::options::setSettingsDirForTesting(QString());
        kelumo::prompts::setTestMode(false);
    }
    QString path(const QString& name = QStringLiteral("Zorvint.ini")) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }
    void write(const QByteArray& bytes, const QString& name = QStringLiteral("Zorvint.ini")) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QByteArray read(const QString& name = QStringLiteral("Zorvint.ini")) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
