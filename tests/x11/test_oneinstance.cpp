// Two starts of the real program on one settings file: the second shows its notice, ends on
// its own once the notice is closed, and writes nothing; the first keeps running.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"

using namespace memokura;

namespace {

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Polls until check holds; only a guard against hanging, not a timing check.
bool waitFor(const std::function<bool()>& check, int patienceMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!check()) {
        if (clock.elapsed() > patienceMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The caption of the first visible window of a process, once there is one.
QString windowOf(const QProcess& p, QString* id)
{
    *id = xdotool({"search", "--onlyvisible", "--pid", QString::number(p.processId())}).section('\n', 0, 0);
    return id->isEmpty() ? QString() : xdotool({"getwindowname", *id});
}

QStringList folderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QString PromptCaption = QStringLiteral("Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ");

class OneInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        binary = dir.path() + "/memokura";
        ASSERT_TRUE(QFile::copy(QStringLiteral(MEMOKURA_BINARY), binary));
        QFile ini(dir.path() + "/Memokura.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Memokura]\r\nKey=" + EncryptText("pw", RecordKey).toLatin1() + "\r\n[Location]\r\nLeft=0\r\nTop=0\r\n");
    }
    void TearDown() override
    {
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    void start(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        p.setProcessEnvironment(env);
        p.start(binary, {});
        ASSERT_TRUE(p.waitForStarted());
    }

    QTemporaryDir dir;
    QString binary;
    QProcess first, second;
};

TEST_F(OneInstanceTest, SecondStartOnTheSameFileShowsItsNoticeEndsAndWritesNothing)
{
    start(first);
    QString id;
    ASSERT_TRUE(waitFor([&] { return windowOf(first, &id) == PromptCaption; })) << "no prompt";
    const QByteArray before = [&] {
        QFile f(dir.path() + "/Memokura.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QDateTime modified = QFileInfo(dir.path() + "/Memokura.ini").lastModified();
    const QStringList entries = folderEntries(dir.path());

    start(second);
    QString noticeId;
    ASSERT_TRUE(waitFor([&] { return !windowOf(second, &noticeId).isEmpty(); })) << "no notice";
    // The notice carries the application title; the second start never reaches the prompt.
    EXPECT_EQ(xdotool({"getwindowname", noticeId}), QStringLiteral("Memokura"));
    xdotool({"windowactivate", "--sync", noticeId});
    xdotool({"key", "--window", noticeId, "Return"});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not end on its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QFile f(dir.path() + "/Memokura.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QFileInfo(dir.path() + "/Memokura.ini").lastModified(), modified);
    EXPECT_EQ(folderEntries(dir.path()), entries);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance did not run on";

    // Once the first is gone, however it ended, a new start gets its prompt: no stale lock.
    first.kill();
    first.waitForFinished();
    start(second);
    EXPECT_TRUE(waitFor([&] { return windowOf(second, &id) == PromptCaption; }));
}

} // namespace
