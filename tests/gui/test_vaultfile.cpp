// The program on a file of the strong format: the gate, the commands and the password change
// as a user sees them, and a damaged value that is never shown as garbage.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "crypt/vault.h"
#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/textbox.h"
#include "mainwin/commands.h"
#include "memofixture.h"
#include "memoryscan.h"
#include "rearranged.h"
#include "startup/form3.h"
#include "startup/startup.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/wholefile.h"

using namespace memokura;
using namespace memokura::store;

namespace {

const QString Strong = QStringLiteral("強い pw");

class VaultFileTest : public MemoTest {
protected:
    void SetUp() override
    {
        MemoTest::SetUp();
        ini.write("[Memokura]\r\nKey=" + crypt::EncryptText(QStringLiteral("pw"), crypt::RecordKey).toLatin1()
            + "\r\n" + listOf({{"銀行", "口座 1"}, {"ﾒｰﾙ", "a@b\r\nc"}, {"鍵", ""}}, QStringLiteral("pw")));
        ASSERT_TRUE(enableVault(QStringLiteral("pw"), Strong, crypt::vault::minimumLimits()));
        closeStore();
        MemoKey.clear();
    }
    void TearDown() override
    {
        closeStore();
        MemoTest::TearDown();
    }

    // The start-up gate with typed entered at the prompt.
    bool gate(const QString& typed)
    {
        whenModal([typed](QWidget* modal) {
            auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
            ASSERT_NE(box, nullptr);
            typeText(box, typed);
            pressKey(box, Qt::Key_Return);
        });
        return passwordGate();
    }

    void changeTo(const QString& current, const QString& next)
    {
        whenModal([=](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            typeText(dialog->Text1, current);
            typeText(dialog->Text2, next);
            dialog->cmdOK->click();
            // A refused change leaves the dialog open; the user then cancels.
            if (dialog->isVisible())
                dialog->cmdCancel->click();
        });
        showPasswordChange();
    }

    void damage(const QString& key)
    {
        QString v = ReadIni(ListSection, key);
        v[10] = v[10] == u'A' ? u'B' : u'A';
        ASSERT_TRUE(WriteIni(ListSection, key, v));
    }
};

TEST_F(VaultFileTest, RightPasswordListsTheMemosAndKeepsNoPassword)
{
    const QByteArray before = ini.bytes();
    ASSERT_TRUE(gate(Strong));
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(MemoKey.isEmpty()) << "the vault's key is held by the store, not the password";
    EXPECT_TRUE(InputKey.isEmpty()) << "the typed password is wiped once the key is derived";
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵"}));
    EXPECT_EQ(ini.bytes(), before);
}

TEST_F(VaultFileTest, WrongPasswordEndsWithTheClassicMessageAndWritesNothing)
{
    const QByteArray before = ini.bytes();
    EXPECT_FALSE(gate(QStringLiteral("強い PW")));
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("パスワードが間違っていたので終了します"));
    EXPECT_EQ(ini.bytes(), before);
}

TEST_F(VaultFileTest, EditorStoresCharactersTheClassicFormatHasNoCodeFor)
{
    ASSERT_TRUE(gate(Strong));
    LoadTitleList();
    whenModal([](QWidget* modal) {
        auto* editor = qobject_cast<frmEdit*>(modal);
        ASSERT_NE(editor, nullptr);
        editor->Text2->setText(QStringLiteral("café €"));
        editor->Text1->setText(QStringLiteral("🔑"));
        editor->Command1->click();
    });
    memokura::addNew();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵", "café €"}));
    EXPECT_EQ(readableBody(3, MemoKey), QStringLiteral("🔑"));
}

TEST_F(VaultFileTest, PasswordChangeChecksTheCurrentOneAndTheNextStartTakesOnlyTheNew)
{
    ASSERT_TRUE(gate(Strong));
    const QByteArray before = ini.bytes();
    changeTo(QStringLiteral("wrong"), QStringLiteral("next"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("現在のパスワードが間違っています"));
    EXPECT_EQ(ini.bytes(), before);

    ASSERT_EQ(recordCost(), crypt::vault::minimumLimits());
    changeTo(Strong, QStringLiteral("次 pw"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(MemoKey.isEmpty());
    EXPECT_EQ(recordCost(), crypt::vault::defaultLimits()) << "the new key at today's cost";
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", "ﾒｰﾙ", "鍵"}));

    closeStore();
    EXPECT_FALSE(gate(Strong));
    boxes.clear();
    ASSERT_TRUE(gate(QStringLiteral("次 pw")));
    EXPECT_EQ(readableBody(1, MemoKey), QStringLiteral("a@b\r\nc"));
}

// A vault file keeps no password in code page 932: a new one outside it is taken, and it is
// the one the next start asks for.
TEST_F(VaultFileTest, PasswordChangeTakesCharactersTheClassicFormatHasNoCodeFor)
{
    ASSERT_TRUE(gate(Strong));
    const QString next = QStringLiteral("café €");
    changeTo(Strong, next);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    closeStore();
    ASSERT_TRUE(gate(next));
    EXPECT_EQ(readableBody(0, MemoKey), QStringLiteral("口座 1"));
}

TEST_F(VaultFileTest, DamagedMemoShowsTheMarkerCannotBeViewedAndStopsThePasswordChange)
{
    ASSERT_TRUE(gate(Strong));
    damage(titleKey(1));
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{"銀行", UnreadableTitle, "鍵"}));

    main->Combo1->setCurrentIndex(1);
    // Closed at once should it open, so that the test fails instead of hanging.
    auto opened = std::make_shared<bool>(false);
    QTimer::singleShot(300, main, [opened] {
        if (frmEdit* editor = loadedEditor()) {
            *opened = true;
            editor->reject();
        }
    });
    memokura::viewSelected();
    EXPECT_FALSE(*opened) << "a damaged memo is never shown in the editor";
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("このメモは読み取れません")))
        << boxes[0].text.toStdString();

    boxes.clear();
    const QByteArray before = ini.bytes();
    changeTo(Strong, QStringLiteral("next"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("2 件目"))) << boxes[0].text.toStdString();
    EXPECT_EQ(ini.bytes(), before);
}

// Two memos swapped in the file, each value still one that opens under the key: both show as
// the marker, and neither can be viewed or updated, so nothing is written over them.
TEST_F(VaultFileTest, MemosMovedInTheFileShowAsTheMarkerAndAreNeverWrittenOver)
{
    ASSERT_TRUE(gate(Strong));
    Lines file(ini.bytes());
    for (const QByteArray part : {"Title", "Data"}) {
        const QByteArray a = file.value(part + "0"), b = file.value(part + "1");
        file.set(part + "0", b);
        file.set(part + "1", a);
    }
    ini.write(file.bytes());
    const QByteArray swapped = ini.bytes();
    LoadTitleList();
    EXPECT_EQ(listed(), (QStringList{UnreadableTitle, UnreadableTitle, "鍵"}));

    for (void (*command)() : {memokura::viewSelected, memokura::updateSelected}) {
        boxes.clear();
        main->Combo1->setCurrentIndex(1);
        auto opened = std::make_shared<bool>(false);
        QTimer::singleShot(300, main, [opened] {
            if (frmEdit* editor = loadedEditor()) {
                *opened = true;
                editor->reject();
            }
        });
        command();
        EXPECT_FALSE(*opened) << "a memo out of its place is never shown in the editor";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("このメモは読み取れません")))
            << boxes[0].text.toStdString();
    }
    EXPECT_EQ(ini.bytes(), swapped);
}

// ASCII and static, so that the test itself holds no writable copy: 48 characters, four
// pieces of 12, any of which found in the heap is a copy the program left.
constexpr char16_t LongUtf16[] = u"Qz7mK2vL9pX4wN8rT3yB6hJ1dF5sG0cVa8Ue2Io4Pq6Rs9Tu";
constexpr char LongUtf8[] = "Qz7mK2vL9pX4wN8rT3yB6hJ1dF5sG0cVa8Ue2Io4Pq6Rs9Tu";

TEST_F(VaultFileTest, NoCopyOfATypedPasswordOutlivesThePromptOrThePasswordChange)
{
    const QString longPassword = QString::fromRawData(reinterpret_cast<const QChar*>(LongUtf16), 48);
    const memoryscan::Needles needles = memoryscan::needlesOf(LongUtf16, LongUtf8, 48, 12);
    ASSERT_TRUE(gate(Strong));
    changeTo(Strong, longPassword); // typed as the new password
    ASSERT_TRUE(boxes.empty());
    closeStore();
    ASSERT_TRUE(gate(longPassword)); // typed at the prompt
    changeTo(longPassword, QStringLiteral("次 pw")); // typed as the current one
    ASSERT_TRUE(boxes.empty());
    QApplication::processEvents();
    const std::vector<quintptr> found = memoryscan::findInOwnMemory(needles);
    EXPECT_TRUE(found.empty()) << found.size() << " copies, the first at 0x" << std::hex
                               << (found.empty() ? 0 : found[0]);
    closeStore();
    ASSERT_TRUE(gate(QStringLiteral("次 pw")));
}

} // namespace
