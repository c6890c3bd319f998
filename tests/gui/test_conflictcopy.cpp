// A sync client's conflict copy of the settings file beside it, at the start and while the
// program runs: the box that names it, each of its answers, the copy's password asked only
// when the run's own does not open it, a copy that will not open left alone, and no box while
// the editor or the lock is up.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>
#include <sys/stat.h>

#include "crypt/vault.h"
#include "dialogs/frmedit.h"
#include "mainwin/commands.h"
#include "mainwin/conflictcopy.h"
#include "mainwin/lock.h"
#include "memofixture.h"
#include "startup/startup.h"
#include "store/conflictcopies.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/wholefile.h"

using namespace memokura;
using namespace memokura::store;

namespace {

constexpr int Patience = 10000; // a guard against a hang, not a measure

template <class Check>
bool eventually(Check check)
{
    return QTest::qWaitFor(check, Patience);
}

const QString Strong = QStringLiteral("強い pw");
const QString Syncthing = QStringLiteral("Memokura.sync-conflict-20270104-101500-ABCDEFG.ini");

// The file and the copy made on another machine from the same start: both kept A, the other
// machine added C and changed B's body.
const std::vector<MemoText> Ours = {{"A", "a"}, {"B", "b"}};
const std::vector<MemoText> Theirs = {{"A", "a"}, {"C", "c"}, {"B", "b2"}};
const std::vector<MemoText> Merged = {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"B（統合）", "b2"}};
const QStringList MergedTitles = {"A", "B", "C", "B（統合）"};

class ConflictCopyTest : public MemoTest {
protected:
    void SetUp() override
    {
        savedData = qgetenv("XDG_DATA_HOME");
        savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        MemoTest::SetUp();
        forms::setResponder([this](const QString& text, forms::Buttons b, forms::Icon i) {
            boxes.push_back({text, b, i});
            if (b == forms::Buttons::MergeLaterIgnore) {
                if (const std::function<void()> hook = std::exchange(onCopyBox, {}))
                    hook();
                const forms::Answer a = answers.empty() ? forms::Answer::Later : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return a;
            }
            return b == forms::Buttons::YesNo ? forms::Answer::Yes : forms::Answer::Ok;
        });
        setCopyPasswordPrompt([this](const QString& path) {
            prompted << path;
            return typed;
        });
    }
    void TearDown() override
    {
        setCopyPasswordPrompt({});
        setUnlockPrompt({});
        startAutoLock(0);
        closeStore();
        MemoTest::TearDown();
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("XDG_STATE_HOME", savedState);
    }

    QString copyPath(const QString& name = Syncthing) const { return ini.dir() + u'/' + name; }
    // As a sync client writes it: under a temporary name, then renamed into place.
    void writeCopy(const QByteArray& bytes, const QString& name = Syncthing) const
    {
        const QString temporary = ini.dir() + "/.syncthing.tmp";
        QFile f(temporary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(QFile::rename(temporary, copyPath(name)));
    }
    QString trashed(const QString& name = Syncthing) const { return data.path() + "/Trash/files/" + name; }

    // The file as a run under password leaves it, classic or a vault; memos under the run's key.
    QByteArray fileOf(const std::vector<MemoText>& memos, const QString& password, bool vault)
    {
        closeStore();
        ini.write(memofile::recordOf(vault ? QStringLiteral("pw") : password));
        if (vault)
            EXPECT_TRUE(enableVault(QStringLiteral("pw"), password, crypt::vault::minimumLimits()));
        if (!memos.empty())
            EXPECT_TRUE(appendMemos(memos, vault ? QString() : password));
        return ini.bytes();
    }
    // Ours as the file, opened; and the copy from it with theirs, under the same record.
    QByteArray startWith(const std::vector<MemoText>& memos, const QString& password, bool vault)
    {
        const QByteArray bytes = fileOf(memos, password, vault);
        MemoKey = vault ? QString() : password;
        return bytes;
    }
    QByteArray sameRecordWith(const QByteArray& ours, const std::vector<MemoText>& memos)
    {
        EXPECT_TRUE(replaceAllMemos(memos, MemoKey));
        const QByteArray copy = ini.bytes();
        ini.write(ours);
        return copy;
    }

    std::vector<ShownBox> copyBoxes() const
    {
        std::vector<ShownBox> out;
        for (const ShownBox& b : boxes)
            if (b.buttons == forms::Buttons::MergeLaterIgnore)
                out.push_back(b);
        return out;
    }
    bool copyBoxShown(size_t count = 1)
    {
        return eventually([&] { return copyBoxes().size() >= count; });
    }
    std::vector<MemoText> fileMemos() const { return readAllMemos(MemoKey).memos; }

    QTemporaryDir data, state;
    QByteArray savedData, savedState;
    std::vector<forms::Answer> answers;
    std::optional<QString> typed;
    QStringList prompted;
    std::function<void()> onCopyBox; // while the box is up, before it is answered
};

// At the start, each client's copy is named with how many of its memos the file lacks; merged,
// the list shows them, the file holds them and the copy is in the trash.
TEST_F(ConflictCopyTest, CopyFoundAtTheStartIsMergedAndTrashed)
{
    const QStringList names = {Syncthing, QStringLiteral("Memokura (conflicted copy 2027-01-04 101500).ini"),
        QStringLiteral("Memokura (laptop's conflicted copy 2027-01-04).ini")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        boxes.clear();
        const QByteArray ours = startWith(Ours, "pw", false);
        writeCopy(sameRecordWith(ours, Theirs), name);
        answers = {forms::Answer::Merge};
        LoadTitleList();
        ASSERT_TRUE(copyBoxShown());
        const ShownBox box = copyBoxes()[0];
        EXPECT_TRUE(box.text.contains(copyPath(name))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("このファイルにないメモが 2 件あります")))
            << box.text.toStdString();
        ASSERT_TRUE(eventually([&] { return listed() == MergedTitles; })) << listed().join(',').toStdString();
        EXPECT_EQ(fileMemos(), Merged);
        EXPECT_FALSE(QFile::exists(copyPath(name)));
        EXPECT_TRUE(QFile::exists(trashed(name))) << "not in the trash";
        EXPECT_TRUE(prompted.isEmpty()) << "the run's own password opens the copy";
        EXPECT_EQ(boxes.size(), 1u) << boxes.back().text.toStdString();
    }
}

// While the program runs: the folder's watch finds the copy. Later and Ignore leave file and
// copy as they are; only Ignore remembers it; neither asks about the same copy again in the run.
TEST_F(ConflictCopyTest, LaterAndIgnoreLeaveTheCopyAndAskNoMoreThisRun)
{
    for (const forms::Answer answer : {forms::Answer::Later, forms::Answer::Ignore}) {
        const bool ignore = answer == forms::Answer::Ignore;
        SCOPED_TRACE(ignore ? "ignore" : "later");
        boxes.clear();
        const QString first =
            ignore ? QStringLiteral("Memokura.sync-conflict-20270104-111500-ABCDEFG.ini") : Syncthing;
        const QString second = ignore ? QStringLiteral("Memokura.sync-conflict-20270104-121500-ABCDEFG.ini")
                                      : QStringLiteral("Memokura.sync-conflict-20270104-101600-ABCDEFG.ini");
        const QByteArray ours = startWith(Ours, "pw", false);
        const QByteArray copy = sameRecordWith(ours, Theirs);
        LoadTitleList();
        QCoreApplication::processEvents(); // the start's look, which finds nothing
        answers = {answer, forms::Answer::Later};
        writeCopy(copy, first);
        ASSERT_TRUE(copyBoxShown());
        EXPECT_TRUE(copyBoxes()[0].text.contains(copyPath(first)));
        // A later copy is asked about; the first is not asked about again.
        writeCopy(copy, second);
        ASSERT_TRUE(copyBoxShown(2));
        EXPECT_TRUE(copyBoxes()[1].text.contains(copyPath(second))) << copyBoxes()[1].text.toStdString();
        EXPECT_EQ(ini.bytes(), ours);
        EXPECT_TRUE(QFile::exists(copyPath(first)));
        EXPECT_EQ(listed(), QStringList({"A", "B"}));
        EXPECT_EQ(conflictcopies::isIgnored(copyPath(first)), ignore) << "the next start asks unless ignored";
        EXPECT_FALSE(conflictcopies::isIgnored(copyPath(second)));
    }
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(state.path() + "/memokura").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

struct PasswordCase {
    const char* name;
    bool oursVault;
    bool copyVault;
    const char* copyPassword; // for a vault copy, null: the same record as ours
    bool asked;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class CopyPasswordTest : public ConflictCopyTest, public ::testing::WithParamInterface<PasswordCase> { };

// The copy's password is asked only when the run's own does not open it; a merged vault is
// sealed afresh and passes the check.
TEST_P(CopyPasswordTest, IsAskedOnlyWhenItDiffers)
{
    const PasswordCase& c = GetParam();
    const QString password = c.oursVault ? Strong : QStringLiteral("pw");
    QByteArray copy;
    if (c.copyPassword)
        copy = fileOf(Theirs, QString::fromUtf8(c.copyPassword), c.copyVault);
    const QByteArray ours = startWith(Ours, password, c.oursVault);
    if (!c.copyPassword)
        copy = sameRecordWith(ours, Theirs);
    writeCopy(copy);
    typed = c.copyPassword ? QString::fromUtf8(c.copyPassword) : QString();
    answers = {forms::Answer::Merge};
    LoadTitleList();
    ASSERT_TRUE(copyBoxShown());
    EXPECT_EQ(copyBoxes()[0].text.contains(QStringLiteral("パスワードがこのファイルと違います")), c.asked)
        << copyBoxes()[0].text.toStdString();
    ASSERT_TRUE(eventually([&] { return listed() == MergedTitles; })) << listed().join(',').toStdString();
    EXPECT_EQ(prompted, c.asked ? QStringList{copyPath()} : QStringList{});
    EXPECT_EQ(fileMemos(), Merged);
    EXPECT_EQ(fileFormat(), c.oursVault ? Format::Vault : Format::Classic) << "the file keeps its kind";
    const FileCheck check = checkFile(MemoKey);
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(trashed()));
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyPasswordTest,
    ::testing::Values(PasswordCase{"ClassicCopyOfTheSamePassword", false, false, "pw", false},
        PasswordCase{"ClassicCopyOfAnotherPassword", false, false, "other", true},
        PasswordCase{"VaultCopyOfTheSameRecord", true, true, nullptr, false},
        PasswordCase{"VaultCopyOfAnotherPassword", true, true, "別の pw", true},
        PasswordCase{"ClassicCopyOfTheVaultsPassword", true, false, "強い pw", false},
        PasswordCase{"VaultCopyOfTheClassicFilesPassword", false, true, "pw", false}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

// The start-up's own prompt asks for it, naming the copy.
TEST_F(ConflictCopyTest, TheCopysPasswordIsAskedWithTheProgramsPrompt)
{
    const QByteArray copy = fileOf(Theirs, "other", false);
    startWith(Ours, "pw", false);
    writeCopy(copy);
    armLock();
    answers = {forms::Answer::Merge};
    QString caption;
    whenModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
        ASSERT_NE(box, nullptr);
        typeText(box, QStringLiteral("other"));
        pressKey(box, Qt::Key_Return);
    });
    LoadTitleList();
    ASSERT_TRUE(eventually([&] { return listed() == MergedTitles; })) << listed().join(',').toStdString();
    EXPECT_EQ(caption,
        QStringLiteral("Memokura：%1 のﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ").arg(Syncthing));
}

class LeftAloneTest;

struct LeftAloneCase {
    const char* name;
    bool vault;
    // The copy made from the file as it starts; damaged as the case says.
    QByteArray (*copyOf)(LeftAloneTest& t, const QByteArray& ours);
    const char* typed; // at the copy's prompt, when it asks
    const char* why; // in the box that names the copy
};

void PrintTo(const LeftAloneCase& c, std::ostream* os) { *os << c.name; }

class LeftAloneTest : public ConflictCopyTest, public ::testing::WithParamInterface<LeftAloneCase> {
public:
    // Public for the table's functions.
    QByteArray sameRecord(const QByteArray& ours, const std::vector<MemoText>& memos)
    {
        return sameRecordWith(ours, memos);
    }
    QByteArray vaultFile(const std::vector<MemoText>& memos, const QString& password)
    {
        return fileOf(memos, password, true);
    }
};

// A copy that will not open, or whose memos the file cannot hold, is named and left alone:
// nothing is written and the copy stays.
TEST_P(LeftAloneTest, CopyThatWillNotComeInIsNamedAndLeftAlone)
{
    const LeftAloneCase& c = GetParam();
    const QString password = c.vault ? Strong : QStringLiteral("pw");
    const QByteArray ours = startWith(Ours, password, c.vault);
    const QByteArray copy = c.copyOf(static_cast<LeftAloneTest&>(*this), ours);
    ini.write(ours);
    closeStore();
    MemoKey = c.vault ? QString() : password;
    if (c.vault)
        ASSERT_TRUE(openStore(Strong));
    writeCopy(copy);
    typed = c.typed ? std::optional<QString>(QString::fromUtf8(c.typed)) : std::nullopt;
    answers = {forms::Answer::Merge};
    LoadTitleList();
    ASSERT_TRUE(eventually([&] { return !boxes.empty() && boxes.back().icon == forms::Icon::Stop; }))
        << (boxes.empty() ? "no box" : boxes.back().text.toStdString());
    const QString text = boxes.back().text;
    EXPECT_TRUE(text.contains(copyPath()) || text.contains(Syncthing)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.why))) << text.toStdString();
    EXPECT_EQ(ini.bytes(), ours);
    EXPECT_TRUE(QFile::exists(copyPath()));
    EXPECT_EQ(listed(), QStringList({"A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(Copies, LeftAloneTest,
    ::testing::Values(LeftAloneCase{"MemosWithoutARecord", false,
                          [](LeftAloneTest&, const QByteArray&) {
                              return memofile::listOf({{"C", "c"}}, "pw");
                          },
                          nullptr, "開けない"},
        LeftAloneCase{"AVaultValueThatDoesNotOpen", true,
            [](LeftAloneTest& t, const QByteArray& ours) {
                QByteArray copy = t.sameRecord(ours, Theirs);
                const qsizetype at = copy.indexOf("Data1=") + 16;
                copy[at] = copy[at] == 'A' ? 'B' : 'A';
                return copy;
            },
            nullptr, "開けない"},
        LeftAloneCase{"AWrongPasswordAtItsPrompt", false,
            [](LeftAloneTest&, const QByteArray&) {
                return memofile::recordOf("other") + memofile::listOf({{"C", "c"}}, "other");
            },
            "wrong", "開けない"},
        // A vault copy's title outside the code page a classic file holds.
        LeftAloneCase{"ATitleTheFileCannotHold", false,
            [](LeftAloneTest& t, const QByteArray&) {
                return t.vaultFile({{"𠮷野家", "x"}}, "pw");
            },
            nullptr, "「𠮷野家」"}),
    [](const ::testing::TestParamInfo<LeftAloneCase>& info) { return std::string(info.param.name); });

// While the editor or the lock is up nothing is asked; once it closes, the box shows.
TEST_F(ConflictCopyTest, NothingIsAskedWhileTheEditorOrTheLockIsUp)
{
    const QByteArray ours = startWith(Ours, "pw", false);
    const QByteArray copy = sameRecordWith(ours, Theirs);
    LoadTitleList();
    QCoreApplication::processEvents();

    bool waited = false;
    whenEditor([&](frmEdit* editor) {
        writeCopy(copy);
        ASSERT_TRUE(eventually([&] { return conflictCounts().waiting; }));
        waited = true;
        EXPECT_TRUE(copyBoxes().empty());
        editor->Command3->click();
    });
    viewSelected();
    ASSERT_TRUE(waited);
    ASSERT_TRUE(copyBoxShown());

    setUnlockPrompt([] { return UnlockAnswer{UnlockAnswer::Kind::Opened, QStringLiteral("pw")}; });
    startAutoLock(60);
    lockNow();
    ASSERT_TRUE(isLocked());
    writeCopy(copy, QStringLiteral("Memokura.sync-conflict-20270104-101600-ABCDEFG.ini"));
    ASSERT_TRUE(eventually([&] { return conflictCounts().waiting; }));
    EXPECT_EQ(copyBoxes().size(), 1u);
    ASSERT_TRUE(unlock());
    ASSERT_TRUE(copyBoxShown(2));
    EXPECT_TRUE(copyBoxes()[1].text.contains(QStringLiteral("101600")));
}

// The file takes another password elsewhere while the box is up: 統合 then reads and merges
// nothing with the run's key, which would store memos under a key the file's record no longer
// opens. The strip locks instead, and the copy stays.
TEST_F(ConflictCopyTest, NothingIsMergedIntoAFileOfAnotherPassword)
{
    const QByteArray ours = startWith(Ours, "pw", false);
    const QByteArray copy = sameRecordWith(ours, Theirs);
    const QByteArray elsewhere = memofile::fileOf({{"X", "x"}}, "new");
    onCopyBox = [&] { ASSERT_TRUE(ini.replace(elsewhere)); };
    answers = {forms::Answer::Merge};
    writeCopy(copy);
    LoadTitleList();
    ASSERT_TRUE(copyBoxShown());
    ASSERT_TRUE(eventually([&] { return isLocked(); }));
    EXPECT_EQ(copyBoxes().size(), 1u) << copyBoxes().back().text.toStdString();
    EXPECT_EQ(ini.bytes(), elsewhere);
    EXPECT_TRUE(QFile::exists(copyPath()));
}

} // namespace
