// The real program on a vault file of 1,000 memos: the gate refuses a wrong password with
// the classic message and writes nothing, and the right one shows the main window.
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "store/keys.h"
#include "store/memos.h"
#include "store/settings.h"
#include "store/wholefile.h"
#include "x11app.h"

using namespace memokura;
using namespace x11app;

namespace {

const QString Strong = QStringLiteral("hoshi");

class VaultWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        using crypt::EncryptText;
        QByteArray text = "[Memokura]\r\nKey=" + EncryptText("pw", crypt::RecordKey).toLatin1()
            + "\r\n[Location]\r\nLeft=0\r\nTop=0\r\n[List]\r\n";
        for (int n = 0; n < 1000; ++n) {
            text += store::titleKey(n).toLatin1() + "="
                + EncryptText(QStringLiteral("メモ %1").arg(n), "pw").toLatin1() + "\r\n";
            text += store::dataKey(n).toLatin1() + "="
                + EncryptText(QStringLiteral("本文 %1").arg(n), "pw").toLatin1() + "\r\n";
        }
        folder.writeIni(text);
        store::setIniPath(folder.iniPath());
        ASSERT_TRUE(store::enableVault(QStringLiteral("pw"), Strong, crypt::vault::minimumLimits()));
        store::closeStore();
        env.insert("QT_QPA_PLATFORM", "xcb");
    }

    Folder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(VaultWindowTest, WrongPasswordShowsTheClassicMessageEndsAndWritesNothing)
{
    const QByteArray before = folder.ini();
    Program program(folder, env);
    std::optional<XWindow> box;
    // A lost key can leave the prompt refusing a blank entry: the wrong password goes again.
    for (int attempt = 0; attempt < 3 && program.running(); ++attempt) {
        ASSERT_TRUE(program.answerPrompt(QStringLiteral("hoshii")));
        box = program.waitForWindow([](const XWindow& w) { return w.name == QStringLiteral("Memokura"); });
        ASSERT_TRUE(box) << "no message box";
        Program::focus(*box);
        key(QStringLiteral("Return"));
        program.waitForExit(5000);
    }
    ASSERT_TRUE(program.waitForExit(10000)) << "the program ran on after a wrong password";
    EXPECT_EQ(folder.ini(), before);
}

TEST_F(VaultWindowTest, RightPasswordShowsTheMainWindowAndWritesNothing)
{
    const QByteArray before = folder.ini();
    Program program(folder, env);
    const std::optional<XWindow> main = program.logIn(Strong);
    ASSERT_TRUE(main) << "no main window";
    EXPECT_TRUE(main->rect.topLeft() == QPoint(0, 0)) << "the stored position";
    EXPECT_EQ(folder.ini(), before);
}

// With its record cut out, the file is no first run: a box says so, no prompt asks for a
// password that would become the record, and the program ends with the file as it was.
TEST_F(VaultWindowTest, RemovedRecordEndsWithABoxNeverAPromptAndWritesNothing)
{
    QByteArray bytes = folder.ini();
    const qsizetype at = bytes.indexOf("Key=~");
    ASSERT_GE(at, 0);
    bytes.remove(at, bytes.indexOf("\r\n", at) + 2 - at);
    folder.writeIni(bytes);

    Program program(folder, env);
    ASSERT_NO_FATAL_FAILURE(expectEndsWithItsOwnBox(program));
    EXPECT_EQ(folder.ini(), bytes);
}

} // namespace
