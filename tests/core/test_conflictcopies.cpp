// A sync client's conflict copies of the settings file: which names are one, the copies the
// user chose to leave alone, and a copy read beside the file in force without disturbing it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crypt/vault.h"
#include "memofile.h"
#include "store/conflictcopies.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/mergefile.h"
#include "store/seenfiles.h"
#include "store/wholefile.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

struct NameCase {
    const char* name;
    const char* fileName;
    bool isCopy;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name << " beside " << c.fileName; }

class ConflictCopyName : public ::testing::TestWithParam<NameCase> { };

TEST_P(ConflictCopyName, IsTheCopyOfItsOwnFileOnly)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(conflictcopies::isConflictCopyName(QString::fromUtf8(c.name), QString::fromUtf8(c.fileName)),
        c.isCopy);
}

INSTANTIATE_TEST_SUITE_P(Names, ConflictCopyName,
    ::testing::Values(NameCase{"Memokura.sync-conflict-20270104-101500-ABCDEFG.ini", "Memokura.ini", true},
        NameCase{"Memokura (conflicted copy 2027-01-04 101500).ini", "Memokura.ini", true},
        NameCase{"Memokura (laptop's conflicted copy 2027-01-04).ini", "Memokura.ini", true},
        // The stem and the extension follow the settings file's own name.
        NameCase{"仕事.sync-conflict-20270104-101500-ABCDEFG.ini", "仕事.ini", true},
        NameCase{"Memokura.sync-conflict-20270104-101500-ABCDEFG.ini", "仕事.ini", false},
        NameCase{"MemokuraX.sync-conflict-20270104-101500-ABCDEFG.ini", "Memokura.ini", false},
        // A dot in the stem is no pattern: "Memo.kura" does not match "MemoXkura".
        NameCase{"MemoXkura.sync-conflict-20270104-101500-ABCDEFG.ini", "Memo.kura.ini", false},
        // The client's temporary, and files that only look alike.
        NameCase{".syncthing.Memokura.sync-conflict-20270104-101500-ABCDEFG.ini.tmp", "Memokura.ini", false},
        NameCase{"Memokura.sync-conflict-20270104-101500-ABCDEFG.ini.bak", "Memokura.ini", false},
        NameCase{"Memokura.sync-conflict-2027-101500-ABCDEFG.ini", "Memokura.ini", false},
        NameCase{"Memokura (conflicted copy).ini", "Memokura.ini", false},
        NameCase{"Memokura.ini", "Memokura.ini", false}));

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class StateFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = qgetenv(platform::StateHomeVariable);
        qputenv(platform::StateHomeVariable, QFile::encodeName(state.path() + "/state"));
    }
    void TearDown() override { qputenv(platform::StateHomeVariable, saved); }
    QTemporaryDir state;
    QByteArray saved;
};

// Ignored by name and stamp: the same copy stays ignored, a later one of the same name is
// asked about; a reader makes no state folder.
TEST_F(StateFolderTest, AnIgnoredCopyIsRememberedByNameAndStamp)
{
    TempIni ini;
    const QString copy = ini.dir() + "/Memokura.sync-conflict-20270104-101500-ABCDEFG.ini";
    const QString other = ini.dir() + "/Memokura (conflicted copy 2027-01-04 101500).ini";
    writeFile(copy, "[Memokura]\r\n");
    writeFile(other, "[Memokura]\r\n");
    EXPECT_FALSE(conflictcopies::isIgnored(copy));
    EXPECT_FALSE(QDir(seenfiles::stateFolder()).exists()) << "looking made the state folder";

    conflictcopies::ignore(copy);
    EXPECT_TRUE(conflictcopies::isIgnored(copy));
    EXPECT_FALSE(conflictcopies::isIgnored(other));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(seenfiles::stateFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(conflictcopies::copiesBeside(ini.path()), QStringList({other, copy}));

    writeFile(copy, "[Memokura]\r\nKey=\r\n");
    EXPECT_FALSE(conflictcopies::isIgnored(copy)) << "a later copy of the same name";
}

// The copy is read while the file in force stays open: its key, what it read, and no change
// seen, whether the copy opens with the run's key or with a password of its own.
TEST(OtherCopy, IsReadBesideTheFileInForceWithoutDisturbingIt)
{
    const QString strong = QStringLiteral("強い pw");
    TempIni ini(memofile::fileOf({{"A", "a"}}, "pw"));
    ASSERT_TRUE(enableVault(QStringLiteral("pw"), strong, crypt::vault::minimumLimits()));
    const QByteArray ours = ini.bytes();
    ASSERT_TRUE(appendMemos({{"C", "c"}}, QString()));
    const QString sameRecord = ini.dir() + "/same.ini";
    writeFile(sameRecord, ini.bytes());
    const QString classic = ini.dir() + "/classic.ini";
    writeFile(classic, memofile::fileOf({{"D", "d"}}, "other"));
    const QString classicSame = ini.dir() + "/classic-same.ini";
    writeFile(classicSame, memofile::fileOf({{"E", "e"}}, strong));
    ini.write(ours);
    const quint64 generation = fileGeneration();
    ASSERT_EQ(readAllMemos(QString()).memos, (std::vector<MemoText>{{"A", "a"}}));

    struct Case {
        QString path;
        QStringList passwords;
        std::optional<QString> typed;
        OtherMemos::Status status;
        std::vector<MemoText> memos;
        int asked;
    };
    const std::vector<Case> cases = {
        {sameRecord, {}, std::nullopt, OtherMemos::Status::Read, {{"A", "a"}, {"C", "c"}}, 0},
        {classicSame, {}, std::nullopt, OtherMemos::Status::Read, {{"E", "e"}}, 0},
        {classic, {}, std::nullopt, OtherMemos::Status::Cancelled, {}, 1},
        {classic, {}, QStringLiteral("wrong"), OtherMemos::Status::WrongPassword, {}, 1},
        {classic, {}, QStringLiteral("other"), OtherMemos::Status::Read, {{"D", "d"}}, 1},
        {classic, {QStringLiteral("other")}, std::nullopt, OtherMemos::Status::Read, {{"D", "d"}}, 0},
        {ini.dir() + "/missing.ini", {}, std::nullopt, OtherMemos::Status::Refused, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + (c.typed ? " typed " + c.typed->toStdString() : ""));
        QStringList passwords = c.passwords;
        int asked = 0;
        const OtherMemos other = readOtherFile(
            c.path, passwords, [&] { return ++asked, c.typed; }, ShownIn::Terminal);
        EXPECT_EQ(other.status, c.status) << other.why.toStdString();
        EXPECT_EQ(other.memos, c.memos);
        EXPECT_EQ(asked, c.asked);
        if (c.status == OtherMemos::Status::Refused || c.status == OtherMemos::Status::WrongPassword)
            EXPECT_TRUE(other.why.startsWith(c.path)) << other.why.toStdString();

        EXPECT_EQ(iniPath(), ini.path());
        EXPECT_EQ(fileGeneration(), generation) << "the file in force was read again";
        ASSERT_NE(openVault(), nullptr) << "the run's key is lost";
        EXPECT_EQ(readAllMemos(QString()).memos, (std::vector<MemoText>{{"A", "a"}}));
    }
    // Without anyone to ask, a copy of another password says so.
    QStringList none;
    EXPECT_EQ(readOtherFile(classic, none, {}, ShownIn::Terminal).status, OtherMemos::Status::NeedsPassword);
    closeStore();
}

} // namespace
