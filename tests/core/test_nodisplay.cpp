// The program started where no window system can be reached: a plain message naming what is
// missing and status 1, never the toolkit's abort, and nothing made on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct NoDisplayCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env; // set on top of an empty display
    std::vector<const char*> named; // what the message must name
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> { };

TEST_P(NoDisplay, SaysWhatIsMissingAndExitsWithOne)
{
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(v);
    env.insert("HOME", home);
    for (const auto& [name, value] : GetParam().env)
        env.insert(name, value);
    // A copy in a folder of the test's, so that a file it made beside itself would show.
    const QString program = dir.path() + "/memokura";
    ASSERT_TRUE(QFile::copy(QStringLiteral(MEMOKURA_PROGRAM), program));

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "aborted: " << err.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("画面"))) << err.toStdString();
    for (const char* n : GetParam().named)
        EXPECT_TRUE(err.contains(QString::fromUtf8(n))) << n << " not in: " << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Reinstalling"))) << err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({"home", "memokura"}));
    EXPECT_TRUE(QDir(home).isEmpty()) << "a config folder was made";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
    ::testing::Values(NoDisplayCase{"NeitherVariable", {}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        NoDisplayCase{"XChosenWithoutDisplay", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-9"}},
            {"DISPLAY"}},
        // A platform chosen by name, alone or in a list with options, that has
        // its display: the toolkit tries it, and gives up while it starts.
        NoDisplayCase{"XChosenAtADisplayNotThere", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":4711"}},
            {"DISPLAY=:4711"}},
        NoDisplayCase{"ListWithOptionsAtADisplayNotThere",
            {{"QT_QPA_PLATFORM", "wayland;xcb:nograb"}, {"DISPLAY", ":4711"}}, {"DISPLAY=:4711"}},
        NoDisplayCase{"DisplayThatIsNotThere", {{"DISPLAY", ":4711"}}, {"DISPLAY=:4711"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
