#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include "crypt/modcrypt.h"

using namespace memokura;

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

// A guard against hanging, not a timing check.
bool waitUntil(const std::function<bool()>& check, int patienceMs = 10000)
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

QRect clientRect(const QString& id)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    auto field = [&](const char* label) {
        const auto m = QRegularExpression(QString::fromLatin1(label) + R"(:\s+(-?\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

QSize screenSize()
{
    const QStringList wh = xdotool({QStringLiteral("getdisplaygeometry")}).split(' ');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// One run of the program from a folder that keeps its settings file between runs.
class ProgramRun {
public:
    explicit ProgramRun(const QString& folder)
    {
        m_process.setWorkingDirectory(folder);
        m_process.start(folder + QStringLiteral("/memokura"), {});
        m_process.waitForStarted();
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    std::optional<QString> window(const std::function<bool(const QString& name, QRect)>& match)
    {
        std::optional<QString> found;
        waitUntil([&] {
            const QString ids = xdotool({"search", "--onlyvisible", "--pid",
                                         QString::number(m_process.processId()), ""});
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
                if (match(xdotool({"getwindowname", id}), clientRect(id)))
                    return (found = id).has_value();
            return false;
        });
        return found;
    }

    // Types the password into the prompt; the main window's id once it is shown.
    std::optional<QString> logIn()
    {
        auto prompt = window([](const QString& name, QRect) { return name.startsWith("Memokura："); });
        if (!prompt)
            return std::nullopt;
        // Keys go where the X input focus is, which the window manager moves a moment after it
        // reports the window active.
        xdotool({"windowactivate", "--sync", *prompt});
        if (!waitUntil([&] { return xdotool({"getwindowfocus"}) == *prompt; }))
            return std::nullopt;
        xdotool({"type", "--delay", "30", "pw"});
        xdotool({"key", "Return"});
        return window([](const QString&, QRect r) { return r.size() == QSize(285, 35); });
    }

    // "終了", the last entry of the popup on the safe.
    bool exitByPopup(QRect main)
    {
        const QPoint safe = main.topLeft() + QPoint(20, 16);
        xdotool({"mousemove", "--sync", QString::number(safe.x()), QString::number(safe.y())});
        xdotool({"click", "3"});
        if (!window([](const QString&, QRect r) { return r.width() > 40 && r.height() > 100; }))
            return false;
        xdotool({"key", "Up"});
        xdotool({"key", "Return"});
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

class PositionAcrossRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        // On a fresh X server the first key xdotool sends is lost; spend it on one that is not
        // part of the password.
        xdotool({"key", "shift"});
        ASSERT_TRUE(QFile::copy(QStringLiteral(MEMOKURA_BINARY), m_dir.filePath("memokura")));
        writeIni({});
    }
    void writeIni(const QByteArray& location)
    {
        QFile f(m_dir.filePath("Memokura.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Memokura]\r\nKey=" + EncryptText(QStringLiteral("pw"), RecordKey).toLatin1()
                + "\r\n" + location);
    }
    QByteArray ini() const
    {
        QFile f(m_dir.filePath("Memokura.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

TEST_F(PositionAcrossRunsTest, WindowComesBackWhereItWasLeft)
{
    QPoint left;
    {
        ProgramRun first(folder());
        auto main = first.logIn();
        ASSERT_TRUE(main);
        EXPECT_EQ(clientRect(*main).topLeft(), QPoint(0, 0)) << "no saved position yet";

        // Moved by the window manager, as any move of the window ends.
        xdotool({"windowmove", "--sync", *main, "300", "200"});
        ASSERT_TRUE(waitUntil([&] { return clientRect(*main).topLeft() == QPoint(300, 200); }));
        left = clientRect(*main).topLeft();
        ASSERT_TRUE(first.exitByPopup(clientRect(*main)));
    }
    EXPECT_TRUE(ini().contains("[Location]\r\nLeft=" + QByteArray::number(left.x() * 15) + "\r\nTop="
                               + QByteArray::number(left.y() * 15) + "\r\n"))
        << ini().toStdString();

    ProgramRun second(folder());
    auto main = second.logIn();
    ASSERT_TRUE(main);
    EXPECT_EQ(clientRect(*main).topLeft(), left);
}

TEST_F(PositionAcrossRunsTest, PositionBeyondTheScreenIsClampedToIt)
{
    writeIni("[Location]\r\nLeft=99999\r\nTop=-300\r\n");
    const QSize screen = screenSize();
    ASSERT_TRUE(screen.isValid());
    ProgramRun program(folder());
    auto main = program.logIn();
    ASSERT_TRUE(main);
    EXPECT_EQ(clientRect(*main).topLeft(), QPoint(screen.width() - 285, 0));
    ASSERT_TRUE(program.exitByPopup(clientRect(*main)));
    EXPECT_TRUE(ini().contains("Left=" + QByteArray::number((screen.width() - 285) * 15) + "\r\nTop=0\r\n"))
        << ini().toStdString();
}

} // namespace
