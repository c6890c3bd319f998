// The Debian package as a user meets it: unpacked (nothing installed on the machine), its
// program started as an ordinary user with a home of its own, the first run passed, a memo
// added and the program ended with 終了. The settings must land in the user's config folder,
// readable by the user only, since the program's folder is not the user's to write.
#include <gtest/gtest.h>

#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

#include "crypt/modcrypt.h"
#include "store/keys.h"
#include "store/settings.h"
#include "x11app.h"

using namespace memokura;
using namespace x11app;

namespace {

constexpr uid_t Nobody = 65534;

bool isEditor(const XWindow& w) { return w.name == "Memokura" && w.rect.size() == QSize(350, 257); }

QStringList filesUnder(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size());
    out.sort();
    return out;
}

mode_t modeOf(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Package, UnpackedProgramRunAsAUserKeepsItsMemosInTheConfigFolder)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
    const QStringList debs =
        QDir(QStringLiteral(MEMOKURA_PACKAGE_DIR)).entryList({"memokura_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << "build the package first: cpack -G DEB";

    QTemporaryDir top;
    const QString root = top.path() + "/unpacked";
    const QString home = top.path() + "/home";
    ASSERT_EQ(chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    ASSERT_EQ(
        run("dpkg-deb", {"-x", QStringLiteral(MEMOKURA_PACKAGE_DIR) + "/" + debs.first(), root}), QString());
    ASSERT_TRUE(QFile::exists(root + "/usr/bin/memokura"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(chmod(QFile::encodeName(home).constData(), 0700), 0);

    // Root may write anywhere, so the program runs as nobody, as any user of a system
    // install would; an ordinary user running the test cannot write the root-owned tree.
    QStringList launcher;
    if (getuid() == 0) {
        ASSERT_EQ(chown(QFile::encodeName(home).constData(), Nobody, Nobody), 0);
        launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    } else {
        ASSERT_EQ(run("chmod", {"-R", "a-w", root + "/usr/bin"}), QString());
    }
    const QStringList packaged = filesUnder(root);

    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    env.insert("LANG", "C.UTF-8");
    const QString ini = home + "/.config/memokura/Memokura.ini";
    const Folder folder(home, root + "/usr/bin/memokura", ini, launcher);

    const QString password = QStringLiteral("tsuki");
    const QString title = QStringLiteral("銀行の暗証番号");
    const QStringList body = {QStringLiteral("窓口は午前9時から"), QStringLiteral("番号は金庫の中")};
    {
        Program app(folder, env);
        std::optional<XWindow> main = app.logIn(password);
        ASSERT_TRUE(main) << "the first run did not reach the main window";

        key(QStringLiteral("Insert"));
        auto editor = app.waitForWindow(isEditor);
        ASSERT_TRUE(editor) << "Insert did not open the editor";
        Program::focus(*editor);
        ASSERT_TRUE(typeIntoBox({title}));
        key(QStringLiteral("Tab"));
        ASSERT_TRUE(typeIntoBox(body));
        click(editor->rect.topLeft() + QPoint(129, 240)); // 追加
        ASSERT_TRUE(app.waitUntilGone(editor->id));

        // 終了 is the last entry of the popup at the safe.
        const QPoint safe = main->rect.topLeft() + QPoint(20, 16);
        moveTo(safe);
        xdotool({"click", "3"});
        ASSERT_TRUE(app.waitForWindow(
            [&](const XWindow& w) { return w.id != main->id && w.rect.topLeft() == safe; }));
        for (int i = 0; i < 7; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForExit()) << "終了 did not end the program";
        EXPECT_TRUE(app.exitedNormally());
    }

    ASSERT_TRUE(QFile::exists(ini)) << "no settings in the config folder";
    EXPECT_EQ(modeOf(ini), 0600u);
    EXPECT_EQ(modeOf(home + "/.config/memokura"), 0700u);
    if (getuid() == 0) {
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(ini).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, Nobody);
    }
    store::setIniPath(ini);
    EXPECT_EQ(crypt::DecryptText(store::ReadIni("Memokura", "Key"), crypt::RecordKey), password);
    EXPECT_EQ(crypt::DecryptText(store::ReadIni("List", store::titleKey(0)), password), title);
    EXPECT_EQ(crypt::DecryptText(store::ReadIni("List", store::dataKey(0)), password), body.join("\r\n"));
    EXPECT_TRUE(store::ReadIni("List", store::titleKey(1)).isEmpty());
    EXPECT_FALSE(store::ReadIni("Location", "Left").isEmpty()) << "終了 saves the window's place";
    EXPECT_EQ(filesUnder(root), packaged) << "the program wrote beside itself";
}

} // namespace
