// The settings the user turns on with the tool: how they are stored and read back, in both
// file formats, and what a value must be to count.
#include <gtest/gtest.h>

#include "crypt/vault.h"
#include "store/keys.h"
#include "store/memos.h"
#include "store/options.h"
#include "store/wholefile.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

TEST(OptionValueTest, OnlyAWholeNumberInRangeCounts)
{
    // An accepted "0" gives a value of 0 and a refused text gives no value at all; comparing
    // optionals keeps the two apart. The upper limits belong to the option: 1440 for AutoLock and
    // 3600 for ClipboardClear are accepted, one more is refused and not clamped.
    const struct {
        Option option;
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {Option::AutoLock, "0", 0}, {Option::AutoLock, "5", 5}, {Option::AutoLock, "1440", 1440},
        {Option::AutoLock, "1441", std::nullopt}, {Option::AutoLock, "007", 7},
        {Option::ClipboardClear, "3600", 3600}, {Option::ClipboardClear, "3601", std::nullopt},
        {Option::ClipboardClear, "", std::nullopt}, {Option::ClipboardClear, "-1", std::nullopt},
        {Option::ClipboardClear, "+5", std::nullopt}, {Option::ClipboardClear, "1.5", std::nullopt},
        {Option::ClipboardClear, "1e2", std::nullopt}, {Option::ClipboardClear, "10s", std::nullopt},
        {Option::ClipboardClear, "1 0", std::nullopt},
        {Option::ClipboardClear, "１０", std::nullopt}, // full-width digits
        {Option::ClipboardClear, "4294967306", std::nullopt}, // 2^32 + 10 must not wrap to 10
    };
    // The texts are UTF-8 bytes, so they are decoded as such; otherwise the full-width digits
    // would not reach the parser as digits of another script.
    for (const auto& c : cases)
        EXPECT_EQ(parseOptionValue(c.option, QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(OptionsTest, AFileWithoutTheSectionHasEverySettingOff)
{
    // The other sections are present, so this shows the defaults for a missing section, not for an
    // empty file.
    TempIni ini("[Memokura]\r\nKey=abcd\r\n[List]\r\nTitle0=abcd\r\n");
    const Options o = readOptions();
    EXPECT_EQ(o.autoLockMinutes, 0);
    EXPECT_EQ(o.clipboardClearSeconds, 0);
}

TEST(OptionsTest, StoredValuesReadBackAndBadOnesReadAsOff)
{
    // Blanks around a number are ignored, so " 15 " reads as 15. The word "ten" reads as 0, yet
    // storedOptionText still returns it as written.
    TempIni ini("[Options]\r\nAutoLockMinutes= 15 \r\nClipboardClearSeconds=ten\r\n");
    Options o = readOptions();
    EXPECT_EQ(o.autoLockMinutes, 15);
    EXPECT_EQ(o.clipboardClearSeconds, 0);
    EXPECT_EQ(storedOptionText(Option::ClipboardClear), QStringLiteral("ten"));

    // 99999 is a whole number but above the limit of 1440, so it reads as off and not as the
    // largest allowed value. The valid setting beside it still counts.
    ini.write("[Options]\r\nAutoLockMinutes=99999\r\nClipboardClearSeconds=30\r\n");
    setIniPath(ini.path());
    o = readOptions();
    EXPECT_EQ(o.autoLockMinutes, 0);
    EXPECT_EQ(o.clipboardClearSeconds, 30);
}

TEST(OptionsTest, WritingASettingLeavesEveryOtherLineAsItWas)
{
    // There is no [Options] section yet, so the first write has to create it at the end of the
    // file.
    const QByteArray before = "[Memokura]\r\nKey=abcd\r\n[List]\r\nTitle0=efgh\r\nData0=ijkl\r\n"
                              "[Location]\r\nLeft=15\r\nTop=30\r\n";
    TempIni ini(before);
    ASSERT_TRUE(writeOption(Option::AutoLock, 5));
    ASSERT_TRUE(writeOption(Option::ClipboardClear, 0));
    // Writing an option a second time replaces its value where it stands: 5 becomes 10, with no
    // second line and no change in the order of the keys.
    ASSERT_TRUE(writeOption(Option::AutoLock, 10));
    EXPECT_EQ(ini.bytes(), before + "[Options]\r\nAutoLockMinutes=10\r\nClipboardClearSeconds=0\r\n");
    // A value just outside the range at either end is refused with false, and the bytes compared
    // afterwards show that the refused writes changed nothing.
    EXPECT_FALSE(writeOption(Option::AutoLock, 1441));
    EXPECT_FALSE(writeOption(Option::ClipboardClear, -1));
    EXPECT_EQ(ini.bytes(), before + "[Options]\r\nAutoLockMinutes=10\r\nClipboardClearSeconds=0\r\n");
}

// The section is plain in either format, and the memos and the password ignore it.
TEST(OptionsTest, AVaultFileKeepsItsSettingsThroughAPasswordChange)
{
    // The order matters: the memo is stored under the classic password first, enableVault then
    // converts the file, and the settings are written before the password change so that the
    // change has a section to preserve.
    TempIni ini;
    ASSERT_TRUE(writePasswordRecord(QStringLiteral("old")));
    std::optional<QString> key = openStore(QStringLiteral("old"));
    ASSERT_TRUE(key);
    ASSERT_TRUE(addMemo(QStringLiteral("Bank"), QStringLiteral("1234"), *key));
    ASSERT_TRUE(enableVault(*key, QStringLiteral("new"), crypt::vault::minimumLimits()));
    ASSERT_TRUE(writeOption(Option::AutoLock, 3));
    ASSERT_TRUE(writeOption(Option::ClipboardClear, 20));
    ASSERT_TRUE(changeVaultPassword(QStringLiteral("newer")));
    closeStore();

    // The store is closed and the path set again before anything is checked. The settings are read
    // before openStore, which shows that they need no password.
    setIniPath(ini.path());
    EXPECT_TRUE(ini.bytes().contains("[Options]\r\nAutoLockMinutes=3\r\nClipboardClearSeconds=20\r\n"));
    EXPECT_EQ(readOptions().autoLockMinutes, 3);
    EXPECT_EQ(readOptions().clipboardClearSeconds, 20);
    key = openStore(QStringLiteral("newer"));
    ASSERT_TRUE(key);
    // The memo added under the first password must come through both the conversion and the later
    // password change.
    const AllMemos all = readAllMemos(*key);
    ASSERT_TRUE(all.result);
    EXPECT_EQ(all.memos, (std::vector<MemoText>{{QStringLiteral("Bank"), QStringLiteral("1234")}}));
    closeStore();
}

} // namespace
