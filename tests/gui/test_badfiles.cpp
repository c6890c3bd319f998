// Settings files edited by hand or damaged: the start-up's list stage lists what the slot
// rules say, never crashes, and writes only to compact a list with a gap below a live memo.
#include <QDir>

#include <random>

#include "memofixture.h"
#include "startup/startup.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::store;

namespace {

QByteArray enc(const char* title) { return EncryptText(QString::fromUtf8(title), QStringLiteral("pw")).toLatin1(); }

QByteArray junk(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(rng());
    return out;
}

struct BadFile {
    const char* name;
    QByteArray file;
    QStringList listed;
    bool compacts;   // the list had a gap, so the start writes it compact once
};

QByteArray threeMemos(const char* eol)
{
    return "[List]" + QByteArray(eol) + "Title0=" + enc("A") + eol + "Data0=" + enc("a") + eol
           + "Title1=" + enc("B") + eol + "Data1=" + enc("b") + eol + "Title2=" + enc("C") + eol
           + "Data2=" + enc("c") + eol;
}

// A read takes at most 80,999 bytes of a value, so the six-megabyte title lists as its cut.
std::vector<BadFile> badFiles()
{
    const QByteArray A = enc("A"), B = enc("B"), C = enc("C");
    return {
        {"BinaryJunk", junk(64 * 1024, 1), {}, false},
        {"JunkAroundTheList", junk(4096, 2) + "\r\n" + threeMemos("\r\n") + junk(4096, 3), {"A", "B", "C"}, false},
        {"NulEndsAValue", "[List]\r\nTitle0=" + A + QByteArray("\0tail", 5) + "\r\nTitle1=" + QByteArray("\0", 1) + B + "\r\nTitle2=" + C + "\r\n", {"A"}, false},
        {"NulBytesBetweenLines", QByteArray("\0\0\0", 3) + "\r\n" + threeMemos("\r\n"), {"A", "B", "C"}, false},
        {"LineOfSixMegabytes", "[List]\r\nTitle0=" + A + "\r\nNote=" + QByteArray(6 << 20, 'x') + "\r\nTitle1=" + B + "\r\n", {"A", "B"}, false},
        {"TitleOfSixMegabytes", "[List]\r\nTitle0=" + QByteArray(6 << 20, 'q') + "\r\nTitle1=" + B + "\r\n", {DecryptText(QString(80999, u'q'), QStringLiteral("pw")), "B"}, false},
        {"CrOnlyLineEnds", threeMemos("\r"), {"A", "B", "C"}, false},
        {"LfOnlyLineEnds", threeMemos("\n"), {"A", "B", "C"}, false},
        {"ByteOrderMark", "\xEF\xBB\xBF" + threeMemos("\r\n"), {"A", "B", "C"}, false},
        {"DuplicateKeysFirstWins", "[List]\r\nTitle0=" + A + "\r\nTitle0=" + C + "\r\nTitle1=" + B + "\r\n[List]\r\nTitle1=" + C + "\r\n", {"A", "B"}, false},
        {"ValueOfOnlySpacesEndsTheList", "[List]\r\nTitle0=" + A + "\r\nTitle1=     \r\nTitle2=" + C + "\r\n", {"A"}, false},
        {"TitleGapEndsTheList", "[List]\r\nTitle0=" + A + "\r\nTitle2=" + C + "\r\nTitle3=" + B + "\r\n", {"A"}, false},
        {"NineAndElevenTildesAreLive", "[List]\r\nTitle0=~~~~~~~~~\r\nTitle1=~~~~~~~~~~~\r\nTitle2=" + A + "\r\n", {"", "", "A"}, false},
        {"DeletedMarkInSpacesBelowALiveMemo", "[List]\r\nTitle0=  ~~~~~~~~~~  \r\nData0=\r\nTitle1=" + A + "\r\nData1=" + enc("a") + "\r\n", {"A"}, true},
        {"GapBelowLiveMemosInCrOnlyFile", "[List]\rTitle0=" + A + "\rTitle1=~~~~~~~~~~\rTitle2=" + B + "\rTitle3=~~~~~~~~~~\rTitle4=" + C + "\r", {"A", "B", "C"}, true},
    };
}

class BadFileTest : public MemoTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void startListStage()
    {
        compactListAtStart();
        LoadTitleList();
    }
};

TEST_P(BadFileTest, ListStageListsBySlotRulesAndWritesOnlyToCompact)
{
    const BadFile& c = GetParam();
    ini.write(c.file);
    setIniPath(ini.path());
    startListStage();
    EXPECT_EQ(listed(), c.listed);
    EXPECT_TRUE(boxes.empty());
    const QByteArray afterFirst = ini.bytes();
    if (!c.compacts) {
        EXPECT_EQ(afterFirst, c.file) << "a start wrote to a compact file";
    } else {
        EXPECT_NE(afterFirst, c.file);
        EXPECT_TRUE(isCompact());
        // Compacted once: the next start finds nothing to do.
        startListStage();
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(ini.bytes(), afterFirst);
    }
    EXPECT_EQ(QDir(ini.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Memokura.ini"});
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(badFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
