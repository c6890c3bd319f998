// A real clipboard manager beside the program: CopyQ, as Debian ships it, watching the
// clipboard the way it does on a desktop. A copy of a memo's text must not reach its history;
// an ordinary copy, made after it, must, or CopyQ was not watching at all.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "memofile.h"
#include "x11app.h"

using namespace memokura;
using namespace x11app;

namespace {

// A CopyQ server of the test's own: its settings and history in a folder of the test's.
class CopyQ {
public:
    CopyQ()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
        m_env.insert("XDG_DATA_HOME", m_home.path() + "/data");
        m_env.insert("XDG_RUNTIME_DIR", m_home.path());
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_server.setProcessEnvironment(m_env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("copyq"), {});
    }
    ~CopyQ()
    {
        ask({"exit"});
        if (!m_server.waitForFinished(patience(10000))) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    // A command of CopyQ's client; nothing when the server did not answer.
    std::optional<QString> ask(const QStringList& args) const
    {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(QStringLiteral("copyq"), args);
        if (!client.waitForFinished(patience(10000)) || client.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(client.readAllStandardOutput());
    }
    bool ready() const
    {
        return waitFor([&] { return ask({"size"}).has_value(); });
    }
    QStringList history() const
    {
        QStringList items;
        const int size = ask({"size"}).value_or(QStringLiteral("0")).trimmed().toInt();
        for (int i = 0; i < size; ++i)
            items.append(ask({"read", QString::number(i)}).value_or(QString()));
        return items;
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_server;
};

TEST(ClipboardManagerTest, CopyQKeepsNoCopyOfAMemoButKeepsAnOrdinaryOne)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
    if (QStandardPaths::findExecutable(QStringLiteral("copyq")).isEmpty())
        GTEST_SKIP() << "copyq is not installed (scripts/install-deps test installs it)";
    CopyQ copyq;
    ASSERT_TRUE(copyq.ready()) << "the CopyQ server never answered";

    Folder folder;
    folder.writeIni(memofile::fileOf({{"PIN 1234", "body"}}, QStringLiteral("pw")));
    Program program(folder);
    const auto main = program.logIn(QStringLiteral("pw"));
    ASSERT_TRUE(main);
    ASSERT_NO_FATAL_FAILURE(copyTitleFromTheUpdate(program, *main, QStringLiteral("PIN 1234")));

    // The control: once CopyQ has taken an ordinary copy made after ours, it has seen ours too.
    QTemporaryDir dir;
    QFile text(dir.filePath("ordinary.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("ordinary text");
    text.close();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-quiet", "-i", text.fileName()});
    EXPECT_TRUE(waitFor([&] { return copyq.history().value(0) == QStringLiteral("ordinary text"); }))
        << "CopyQ kept no ordinary copy either: " << qPrintable(copyq.history().join(" | "));
    EXPECT_FALSE(copyq.history().contains(QStringLiteral("PIN 1234")))
        << "CopyQ's history holds the memo's text: " << qPrintable(copyq.history().join(" | "));
    xclip.kill();
    xclip.waitForFinished();
}

} // namespace
