#pragma once
// Windows has no fork: a case that needs another process starts this test program again, whose
// role, named in the environment, runs before main (see MEMOKURA_CHILD_ROLE below), says on
// its standard output whether it succeeded, and keeps what it took until it is ended.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdio>
#include <functional>

#include <windows.h>

namespace selfchild {

constexpr char RoleVariable[] = "MEMOKURA_CHILD_ROLE";
constexpr char ArgumentVariable[] = "MEMOKURA_CHILD_ARGUMENT";

inline QString thisProgram()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return QString::fromWCharArray(path, int(n));
}

// This program in the role, given argument; started at once, ended by kill or its end.
class Child {
public:
    Child(const char* role, const QString& argument)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(RoleVariable), QString::fromLatin1(role));
        env.insert(QString::fromLatin1(ArgumentVariable), argument);
        m_process.setProcessEnvironment(env);
        m_process.start(thisProgram(), {QStringLiteral("--gtest_list_tests")});
        m_succeeded = m_process.waitForReadyRead(60000) && m_process.read(1) == "y";
    }
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool succeeded() const { return m_succeeded; }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
    bool m_succeeded = false;
};

// Declared once per role at namespace scope: when this process was started in that role, act
// runs with the argument, its result goes to the parent, and the process waits to be ended.
struct Role {
    Role(const char* name, const std::function<bool(const QString&)>& act)
    {
        const QString role = qEnvironmentVariable(RoleVariable);
        if (role != QLatin1String(name))
            return;
        const char ok = act(qEnvironmentVariable(ArgumentVariable)) ? 'y' : 'n';
        std::fputc(ok, stdout);
        std::fflush(stdout);
        Sleep(INFINITE);
    }
};

} // namespace selfchild
