#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

#include "platform/core/paths.h"
#include "store/settings.h"

// The vault files a test process opens are remembered in a state folder of its own, never in
// the user's; the programs it starts inherit it.
inline QString testStateFolder()
{
    static const QTemporaryDir dir;
    static const bool set = qputenv(memokura::platform::StateHomeVariable, QFile::encodeName(dir.path()));
    (void)set;
    return memokura::platform::userStateFolder();
}

// A settings file of the test's own in a fresh folder; the store points at it.
class TempIni {
public:
    TempIni() : m_path(m_dir.path() + "/Memokura.ini")
    {
        testStateFolder();
        memokura::store::setIniPath(m_path);
    }
    // The file as a case gives it; none at all when it gives none.
    explicit TempIni(const std::optional<QByteArray>& content) : TempIni()
    {
        if (content)
            write(*content);
    }

    const QString& path() const { return m_path; }
    QString dir() const { return m_dir.path(); }

    void write(const QByteArray& content) const
    {
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
    }
    // As a sync client saves: the whole file written beside it, then renamed over it.
    bool replace(const QByteArray& content) const
    {
        const QString temporary = m_dir.path() + "/.Memokura.ini.sync-tmp";
        QFile f(temporary);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
        f.close();
        return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData())
            == 0;
    }
    QByteArray bytes() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists() const { return QFile::exists(m_path); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
