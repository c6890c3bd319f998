// The settings file as hand-edited Windows profiles expect it: what a read returns, and
// that a write changes only the line it must.
#include <gtest/gtest.h>

#include "filemode.h"
#include "platform/core/inifile.h"
#include "platform/core/readfile.h"
#include "rowname.h"
#include "store/settings.h"
#include "store/slotaccess.h"
#include "tempini.h"

#include <QDir>
#include <functional>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// One row of the read table: a whole file as bytes, the section and key to look up, and the text
// ReadIni must return. ReadIni gives an empty string both for an empty value and for a key that is
// not there, so expected cannot tell the two apart; the prefix test below does that with
// contains().
struct ReadCase {
    const char* what;
    QByteArray file;
    const char* section;
    const char* key;
    QString expected;
};

// gtest finds this by argument type and prints the row's text on a failure, instead of a dump of
// the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// Both TEST_P bodies below run over the same table, so a row added there is checked as a plain
// read and on its prefixes.
class ReadsLikeWindows : public testing::TestWithParam<ReadCase> { };

TEST_P(ReadsLikeWindows, ReturnsTheValueWindowsWould)
{
    const ReadCase& c = GetParam();
    TempIni ini(c.file);
    // First before anything is parsed, read only as far as the value, then from the whole file.
    EXPECT_EQ(ReadIni(c.section, c.key), c.expected) << c.what;
    {
        StoreScope parsed;
        EXPECT_EQ(ReadIni(c.section, c.key), c.expected) << c.what << " (whole file parsed)";
    }
    EXPECT_EQ(ini.bytes(), c.file) << "a read never writes";
}

// However much of the file's start it is given, the early lookup either asks for more or
// answers as the whole parse does, and it always answers once it has all of the file.
TEST_P(ReadsLikeWindows, EarlyLookupAgreesWithTheWholeParseOnEveryPrefix)
{
    const ReadCase& c = GetParam();
    // The parse of the complete file is the reference. The expected value is only a view, so this
    // object has to live for as long as it is compared against.
    const IniFile whole(c.file);
    const QByteArrayView expected = whole.valueView(c.section, c.key);
    std::vector<qsizetype> heads;
    // Every length from 0 to 255 is tried, so a short file is cut at each byte, inside a CRLF or a
    // quoted value too. After 256 the step is 4,099: the row with 90,000 bytes of value gets 22
    // long prefixes instead of 90,000.
    for (qsizetype n = 0; n < c.file.size(); n += (n < 256 ? 1 : 4099))
        heads.push_back(n);
    // The loop stops short of the full size, so the whole file is added exactly once, as the last
    // head and the one with all set.
    heads.push_back(c.file.size());
    for (const qsizetype n : heads) {
        const bool all = n == c.file.size();
        QByteArrayView v;
        // An answer given early must already be final. With "k=1 ;c" cut after "k=1", the lookup
        // may not report "1", since the whole parse reads "1 ;c"; it has to ask for more until the
        // line's end is certain. NeedMore is accepted for any head but the complete one.
        switch (IniFile::lookupIn(QByteArrayView(c.file).first(n), all, c.section, c.key, &v)) {
            case IniFile::Lookup::Found:
                EXPECT_TRUE(whole.contains(c.section, c.key)) << c.what << ", head " << n;
                EXPECT_EQ(v, expected) << c.what << ", head " << n;
                break;
            case IniFile::Lookup::Missing:
                // Missing may come before the end of the file, but only if no later byte could
                // still bring the key in.
                EXPECT_FALSE(whole.contains(c.section, c.key)) << c.what << ", head " << n;
                break;
            case IniFile::Lookup::NeedMore: EXPECT_FALSE(all) << c.what; break;
        }
    }
}

// 9,001 bytes over the 80,999 a read returns, so the row that uses it sees a real cut.
const QByteArray longValue(90'000, 'v');

// The lambda names each test after its row's text, and gtest wants those names unique, so two rows
// must not share a text. The row with a NUL passes its length, 14, because a plain literal would
// end at the NUL: 5 bytes of header, 2 of "k=", 5 of value with the NUL, 2 of line end.
INSTANTIATE_TEST_SUITE_P(Table, ReadsLikeWindows,
    testing::Values(ReadCase{"everything after the first = is the value, ; [ ] included",
                        "[List]\r\nTitle0=a=b;c[d]e==\r\n", "List", "Title0", "a=b;c[d]e=="},
        ReadCase{"names are trimmed and matched without regard to case", "[ list ]\r\n  TITLE0  =  x \r\n",
            "List", "Title0", "x"},
        ReadCase{"spaces are trimmed, tabs stay", "[S]\r\nk=  \t x \t  \r\n", "S", "k", "\t x \t"},
        ReadCase{"a value of only spaces is empty", "[S]\r\nk=     \r\n", "S", "k", ""},
        ReadCase{"an empty value is empty", "[S]\r\nk=\r\n", "S", "k", ""},
        ReadCase{"one pair of double quotes is removed", "[S]\r\nk=\"\"a b\"\"\r\n", "S", "k", "\"a b\""},
        ReadCase{
            "single quotes are removed, spaces inside then trimmed", "[S]\r\nk=' a '\r\n", "S", "k", "a"},
        ReadCase{"quotes that do not match stay", "[S]\r\nk=\"a'\r\n", "S", "k", "\"a'"},
        ReadCase{"a line starting with ; is a comment", "[S]\r\n;k=1\r\n  ; k=2\r\nk=3\r\n", "S", "k", "3"},
        ReadCase{"a ; inside a value is not a comment", "[S]\r\nk=1 ;c\r\n", "S", "k", "1 ;c"},
        ReadCase{"the first of two equal keys wins", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
        ReadCase{
            "the first of two equal sections wins", "[S]\r\na=1\r\n[s]\r\na=2\r\nb=3\r\n", "S", "a", "1"},
        ReadCase{
            "keys of a repeated section are not read", "[S]\r\na=1\r\n[s]\r\na=2\r\nb=3\r\n", "S", "b", ""},
        ReadCase{"a key of another section is not found", "[T]\r\na=1\r\n[S]\r\n", "S", "a", ""},
        ReadCase{"a key before any section belongs to none", "a=1\r\n[S]\r\n", "S", "a", ""},
        ReadCase{"a line without = is no key", "[S]\r\na\r\n", "S", "a", ""},
        ReadCase{"LF line ends", "[S]\na=1\nb=2\n", "S", "b", "2"},
        ReadCase{"CR line ends", "[S]\ra=1\rb=2", "S", "b", "2"},
        ReadCase{"mixed line ends", "[S]\r\na=1\rb=2\nc=3", "S", "c", "3"},
        ReadCase{
            "a byte-order mark does not hide the first section", "\xEF\xBB\xBF[S]\r\na=1\r\n", "S", "a", "1"},
        ReadCase{"a NUL ends the value", QByteArray("[S]\r\nk=ab\0cd\r\n", 14), "S", "k", "ab"},
        ReadCase{"a value over 80,999 bytes reads cut", "[S]\r\nk=" + longValue + "\r\n", "S", "k",
            QString(80'999, u'v')},
        ReadCase{"a missing section reads empty", "[S]\r\nk=1\r\n", "T", "k", ""},
        ReadCase{"a [ without ] starts a key name", "[S]\r\n[k=1\r\n", "S", "[k", "1"},
        ReadCase{"the key after other sections and a comment",
            "; note\r\n[T]\r\nk=0\r\n[S]\r\n;k=1\r\n\r\nk=2\r\n[U]\r\n", "S", "k", "2"},
        ReadCase{"a section repeated after others is still not read", "[S]\r\n[T]\r\n[S]\r\nk=1\r\n", "S",
            "k", ""}),
    [](const auto& info) { return rowName(info.param.what); });

// The password record comes first in the file, its memos after it: the record is read
// without the megabytes behind it.
TEST(ReadIni, ValueNearTheStartIsReadWithoutTheRestOfTheFile)
{
    // The record ends at byte 24; just under 4,000 lines of about 1,010 bytes follow it, which
    // makes the difference between reading the head and reading everything easy to measure.
    QByteArray file = "[Memokura]\r\nKey=record\r\n[List]\r\n";
    for (int n = 0; file.size() < 4'000'000; ++n)
        file += "Data" + QByteArray::number(n) + "=" + QByteArray(1000, 'x') + "\r\n";
    TempIni ini(file);
    QByteArrayView value;
    // The callback gets the bytes read so far and whether they are all of the file, and returns
    // true once the lookup has settled, found or missing, which ends the reading. The names are
    // given in another case than the file's on purpose of the match: case must not matter here
    // either.
    const ReadResult head = readFileUntil(ini.path(), [&](QByteArrayView bytes, bool whole) {
        return IniFile::lookupIn(bytes, whole, "memokura", "KEY", &value) != IniFile::Lookup::NeedMore;
    });
    EXPECT_EQ(head.status, ReadStatus::Ok);
    // The value is a view and is compared after the read has returned, so it relies on head
    // holding the bytes the callback saw.
    EXPECT_EQ(value, "record");
    // At most 65,536 of the more than 4,000,000 bytes may have been read.
    EXPECT_LE(head.data.size(), 64 * 1024);
    EXPECT_EQ(ReadIni("Memokura", "Key"), "record");
    EXPECT_EQ(ReadIni("Location", "Left"), "") << "a key of no section reads the whole file";
}

// To a reader a missing file is the same as a missing key. The second check catches a read that
// creates the file merely by opening it.
TEST(ReadIni, MissingFileReadsEmptyAndIsNotCreated)
{
    TempIni ini;
    EXPECT_EQ(ReadIni("Memokura", "Key"), "");
    EXPECT_FALSE(ini.exists());
}

// The arguments of one write. They are C strings, so a value in these tables ends at its first
// NUL; values that contain one are tested elsewhere with an explicit length.
struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// The writes run in order, each on the file the one before it left, and expected is the file after
// the last.
struct WriteCase {
    const char* what;
    std::optional<QByteArray> file; // none: no file yet
    std::vector<Write> writes;
    QByteArray expected;
};

// As for ReadCase, a failure shows the row's text.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class WritesOnlyWhatChanges : public testing::TestWithParam<WriteCase> { };

// No StoreScope is open, so each write has to reach the disk by itself before the bytes are
// compared. A refused write ends the row at once, as later comparisons would say nothing about the
// layout.
TEST_P(WritesOnlyWhatChanges, LeavesEveryOtherByte)
{
    const WriteCase& c = GetParam();
    TempIni ini(c.file);
    for (const Write& w : c.writes) {
        const StoreResult result = WriteIni(w.section, w.key, w.value);
        ASSERT_TRUE(result) << result.reason.toStdString();
    }
    EXPECT_EQ(ini.bytes(), c.expected) << c.what;
    // All reads come after all writes, so a row must not write one key twice: the first value
    // would no longer be there. trimmed() mirrors the read dropping outer spaces, but it drops
    // tabs too, which a read keeps, so a value with tabs at its ends does not fit this table.
    for (const Write& w : c.writes)
        EXPECT_EQ(ReadIni(w.section, w.key), QString(w.value).trimmed()) << c.what;
}

// Only the line written is put in normal form: "  a = 1 " with its LF becomes "a=9" with CRLF,
// while its neighbours keep their spaces and line ends. A new key goes after the last key line of
// its section, not at the section's end, so "b=2" lands before "; note". Writing c and then b
// after a gives a, c, b, as each added line becomes the last one.
INSTANTIATE_TEST_SUITE_P(Table, WritesOnlyWhatChanges,
    testing::Values(WriteCase{"a new file holds the one section and key", std::nullopt,
                        {{"List", "Data0", ""}}, "[List]\r\nData0=\r\n"},
        WriteCase{"a changed line becomes key=value CRLF, LF lines stay",
            "; memo\n[S]\n  a = 1 \nb=2\n\n[T]\nc=3", {{"S", "a", "9"}},
            "; memo\n[S]\na=9\r\nb=2\n\n[T]\nc=3"},
        WriteCase{"CR-only lines stay", "[S]\ra=1\rb=2\r", {{"S", "b", "3"}}, "[S]\ra=1\rb=3\r\n"},
        WriteCase{"a new key follows the section's last key line",
            "[S]\r\na=1\r\n; note\r\n\r\n[T]\r\nc=3\r\n", {{"S", "b", "2"}},
            "[S]\r\na=1\r\nb=2\r\n; note\r\n\r\n[T]\r\nc=3\r\n"},
        WriteCase{"a new key in a section without keys follows its header", "[S]\r\n[T]\r\n",
            {{"S", "a", "1"}}, "[S]\r\na=1\r\n[T]\r\n"},
        WriteCase{"new keys keep the order they were written in", "[S]\r\na=1\r\n[T]\r\n",
            {{"S", "c", "3"}, {"S", "b", "2"}}, "[S]\r\na=1\r\nc=3\r\nb=2\r\n[T]\r\n"},
        WriteCase{"a new section follows a line break added to an unended file", "[S]\r\na=1",
            {{"T", "b", "2"}}, "[S]\r\na=1\r\n[T]\r\nb=2\r\n"},
        WriteCase{
            "a new key after an unended last line", "[S]\na=1", {{"S", "b", "2"}}, "[S]\na=1\r\nb=2\r\n"},
        WriteCase{"the first of two equal keys is written", "[S]\r\na=1\r\nA=2\r\n", {{"S", "a", "3"}},
            "[S]\r\na=3\r\nA=2\r\n"},
        WriteCase{"a new key goes into the first of two equal sections",
            "[S]\r\na=1\r\n[T]\r\n[s]\r\nb=2\r\n", {{"S", "b", "3"}},
            "[S]\r\na=1\r\nb=3\r\n[T]\r\n[s]\r\nb=2\r\n"},
        WriteCase{"a name in other case rewrites the existing line", "[list]\r\ntitle0=x\r\n",
            {{"List", "Title0", "y"}}, "[list]\r\nTitle0=y\r\n"},
        WriteCase{"an empty value keeps the key", "[S]\r\na=1\r\n", {{"S", "a", ""}}, "[S]\r\na=\r\n"},
        WriteCase{"a byte-order mark stays", "\xEF\xBB\xBF[S]\r\na=1\r\n", {{"S", "a", "2"}},
            "\xEF\xBB\xBF[S]\r\na=2\r\n"},
        WriteCase{"an empty file gets no leading line break", "", {{"S", "a", "1"}}, "[S]\r\na=1\r\n"}),
    [](const auto& info) { return rowName(info.param.what); });

// After a save the store keeps the parsed file with its changes instead of parsing what it
// wrote; every later write must give the file a fresh parse of the saved bytes would.
struct KeptCase {
    const char* what;
    QByteArray file;
    std::vector<Write> before, after; // the writes before the save and after it
};

TEST(IniFileAfterASave, WritesWhatAFreshParseOfTheSavedFileWould)
{
    // Traced for the third row: the save leaves [S] with a=1 and a new [N] with x=1. Then y=2 goes
    // under x, [M] with z=3 is added at the end, and x is emptied in place, giving "[N] x= y=2 [M]
    // z=3". A kept document that lost track of where its added section ends would put y or [M] in
    // the wrong place.
    const std::vector<KeptCase> cases = {
        {"a changed key changed again", "[S]\na = 1\nb=2\n", {{"S", "a", "9"}},
            {{"S", "a", "8"}, {"S", "b", "7"}}},
        {"keys added to a section before and after", "[S]\r\na=1\r\n; end\r\n[T]\r\n", {{"S", "b", "2"}},
            {{"S", "c", "3"}, {"T", "d", "4"}}},
        {"a new section gets keys after it was saved, then another section follows", "[S]\r\na=1",
            {{"N", "x", "1"}}, {{"N", "y", "2"}, {"M", "z", "3"}, {"N", "x", ""}}},
        {"an added key written back as it reads", "[S]\r\n", {{"S", "a", "1"}}, {{"S", "a", "1"}}},
        {"an empty file", "", {{"S", "a", "1"}}, {{"S", "b", "2"}, {"T", "c", "3"}}},
    };
    for (const KeptCase& c : cases) {
        // Two documents are compared: kept lives through the save with its changes, fresh is
        // parsed from the saved bytes. Both then get the same later writes.
        platform::IniFile kept(c.file);
        for (const Write& w : c.before)
            kept.setValue(w.section, w.key, QByteArrayView(w.value));
        const QByteArray saved = kept.bytes();
        // From here on the current bytes count as what is on the disk. The bytes are taken before
        // this call, so the next checks also show that marking did not alter them.
        kept.markSaved();
        EXPECT_TRUE(kept.holds(saved)) << c.what;
        // One byte more must be noticed, or a file changed by someone else would pass for the one
        // kept.
        EXPECT_FALSE(kept.holds(saved + "x")) << c.what;
        platform::IniFile fresh(saved);
        for (const Write& w : c.after) {
            kept.setValue(w.section, w.key, QByteArrayView(w.value));
            fresh.setValue(w.section, w.key, QByteArrayView(w.value));
        }
        EXPECT_EQ(kept.bytes(), fresh.bytes()) << c.what;
        // pieces() gives the file as separate runs of bytes; put together in order, they must be
        // the same file as bytes() gives.
        QByteArray joined;
        for (QByteArrayView piece : kept.pieces())
            joined += piece;
        EXPECT_EQ(joined, kept.bytes()) << c.what;
        for (const Write& w : c.after)
            EXPECT_EQ(kept.value(w.section, w.key), fresh.value(w.section, w.key)) << c.what;
    }
}

// Values handed over as views of the file's own bytes are borrowed, and values as long as
// the present ones are written in place; both must give the file and the reads that plain
// copies give, also when one line's bytes are read by several keys and after saves.
TEST(IniFileWithoutCopies, BorrowedAndOverwrittenValuesGiveWhatCopiesGive)
{
    // The lines differ in what can be done with them: spaced, quoted and LF lines, a second k5,
    // and a second [S] whose k1 is not read. k6 is absent and [T] has only k0, so random writes
    // also add keys.
    const QByteArray file = "[S]\r\nk0=aaaa\r\nk1=bb\r\n k2 = cccc \r\nk3=\"dd\"\r\nk4=aaaa\nk5=eeee\r\n"
                            ";c\r\nk5=dup\r\n[T]\r\nk0=ffff\r\n[S]\r\nk1=gg\r\n";
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round comes back on the next run.
    std::mt19937 random(15);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (int round = 0; round < 300; ++round) {
        // doc alone owns its bytes, as a file read from disk does; copies shares them, and
        // shared bytes are never written in place.
        platform::IniFile doc(QByteArray(file.constData(), file.size())), copies(file);
        // The writes of this round so far, shown on failure so that the sequence can be replayed
        // by hand.
        std::string steps;
        for (int step = 0; step < 14; ++step) {
            // Three writes in four go to [S], where the unusual lines are.
            const char* sec = pick(4) ? "S" : "T";
            const QByteArray key = "k" + QByteArray::number(pick(7));
            switch (pick(3)) {
                case 0: { // the value of another key, as copySlotValue hands it over
                    const QByteArray from = "k" + QByteArray::number(pick(7));
                    // A view into doc's own bytes, or an empty one if the key is absent. from and
                    // key may be the same name, so a value is sometimes written onto itself.
                    const QByteArrayView v = doc.valueView(sec, from);
                    // Copied before the write, since setValue may change the very bytes the view
                    // refers to, and copies must get the value as it was.
                    const QByteArray copy = v.toByteArray();
                    doc.setValue(sec, key, v);
                    copies.setValue(sec, key, QByteArray(copy));
                    steps += std::string(sec) + "." + key.toStdString() + "<-" + from.toStdString() + " ";
                    break;
                }
                case 1: { // a new value as long as the present one
                    // The length is that of the value as read: for k3="dd" it is 2, without the
                    // quotes. An absent key gives length 0, so the write then adds the key with an
                    // empty value. The letters run from p to w, so a new value is told apart from
                    // those in the file.
                    QByteArray v(doc.valueView(sec, key).size(), char('p' + pick(8)));
                    doc.setValue(sec, key, QByteArray(v));
                    copies.setValue(sec, key, QByteArray(v));
                    steps += std::string(sec) + "." + key.toStdString() + "=" + v.toStdString() + " ";
                    break;
                }
                default: {
                    // From 0 to 5 bytes, so shorter, equal or longer than the present value. Here
                    // the view is of bytes outside the file that are gone at the end of this
                    // block; a document that merely kept the view would differ in a later
                    // comparison.
                    const QByteArray v(pick(6), char('p' + pick(8)));
                    doc.setValue(sec, key, QByteArrayView(v));
                    copies.setValue(sec, key, QByteArray(v));
                    steps += std::string(sec) + "." + key.toStdString() + "=" + v.toStdString() + " ";
                }
            }
            // About one step in five is followed by a save, so writes also meet values that were
            // borrowed or overwritten before it.
            if (pick(5) == 0) {
                doc.markSaved();
                copies.markSaved();
            }
            ASSERT_EQ(doc.bytes(), copies.bytes()) << steps;
            // Every name is read after each step, not only the one written: when several keys
            // share one line's bytes, a write to one could show up in another.
            for (const char* s : {"S", "T"})
                for (int k = 0; k < 7; ++k) {
                    const QByteArray name = "k" + QByteArray::number(k);
                    ASSERT_EQ(doc.value(s, name), copies.value(s, name)) << steps;
                }
        }
    }
}

// The index looks for line breaks in pieces of 4 MB side by side. A line end at the edge of a
// piece, a CRLF cut in two by it among them, still ends exactly one line.
TEST(IniFileIndex, LineEndsAtTheEdgeOfAScannedPieceEndOneLineEach)
{
    // 4,194,304 bytes. It has to match the size the index scans in, or the cases below no longer
    // fall on an edge.
    constexpr qsizetype Piece = qsizetype(4) << 20;
    struct Case {
        const char* what;
        qsizetype endAt; // where k0's line end starts
        QByteArray lineEnd;
    };
    const std::vector<Case> cases{
        {"a CRLF cut by the edge", Piece - 1, "\r\n"},
        {"a CRLF just before the edge", Piece - 2, "\r\n"},
        {"a LF as the first byte of a piece", Piece, "\n"},
        {"a lone CR as the last byte of a piece", Piece - 1, "\r"},
        {"a lone CR as the first byte of a piece", Piece, "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray head = "[S]\r\nk0=a\r\n; ";
        // The comment line is padded until its line end starts at byte endAt. For the cut CRLF
        // that is 13 bytes of head and 4,194,290 of padding, which puts the CR at 4,194,303, the
        // first piece's last byte, and the LF at the start of the second.
        const QByteArray comment = head + QByteArray(c.endAt - head.size(), 'c') + c.lineEnd;
        // Another full piece of comment pushes k2 past the second edge into the third piece, so
        // lines found in different pieces must also be joined in the right order.
        const QByteArray tail = "; " + QByteArray(Piece, 'c') + "\r\nk2=last";
        platform::IniFile doc(comment + "k1=after\r\n" + tail);
        EXPECT_EQ(doc.value("S", "k0"), "a");
        // If the line end at the edge were missed, this key would be part of the comment and read
        // empty.
        EXPECT_EQ(doc.value("S", "k1"), "after");
        EXPECT_EQ(doc.value("S", "k2"), "last");
        doc.setValue("S", "k1", QByteArrayView("new"));
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, some 8 MB each, on
        // a failure.
        EXPECT_TRUE(doc.bytes() == comment + "k1=new\r\n" + tail);
    }
}

// The key table files names by a hash; two names that share one are still two keys, each
// found in any case, read and written on its own, whether the file had them or a write
// added them.
TEST(IniFileIndex, NamesThatShareAHashAreStillTwoKeys)
{
    // A pair of names with one hash, found among made-up names (a birthday search of 32 bits).
    QHash<quint32, QByteArray> seen;
    QByteArray first, second;
    // If the hash spreads evenly, n names hold about n²/2³³ pairs with an equal hash: an even
    // chance near 77,000 names and around a thousand pairs at the limit of 3,000,000. Reaching the
    // limit therefore means that the hash has changed in kind, not bad luck.
    for (int n = 0; second.isEmpty(); ++n) {
        ASSERT_LT(n, 3'000'000) << "no two names share a hash";
        const QByteArray name = "Key" + QByteArray::number(n);
        const quint32 hash = IniFile::keyHash(name);
        // Looked up before the name itself is inserted, so a hit is always another name.
        if (seen.contains(hash)) {
            first = seen.value(hash);
            second = name;
        }
        seen.insert(hash, name);
    }
    // The hash must ignore case, as names do; otherwise a pair found in one spelling would not
    // collide in the others used below.
    ASSERT_EQ(IniFile::keyHash(first.toUpper()), IniFile::keyHash(second));
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray missing; // added by a write, when the file lacks it
    };
    const std::vector<Case> cases{
        {"both in the file", "[S]\r\n" + first + "=one\r\n" + second + "=two\r\n", {}},
        {"the second added by a write", "[S]\r\n" + first + "=one\r\n", second},
        {"the first added by a write", "[S]\r\n" + second + "=two\r\n", first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile doc(c.file);
        if (!c.missing.isEmpty()) {
            // The name that is present has the same hash, so a lookup that trusted the hash alone
            // would say yes here.
            EXPECT_FALSE(doc.contains("S", c.missing));
            // The value follows the name, so all three rows end with first=one and second=two and
            // share the checks below.
            doc.setValue("S", c.missing, QByteArrayView(c.missing == first ? "one" : "two"));
        }
        EXPECT_EQ(doc.value("S", first), "one");
        EXPECT_EQ(doc.value("S", second.toUpper()), "two");
        EXPECT_EQ(doc.value("s", first.toLower()), "one");
        EXPECT_NE(doc.keyIndex("S", first), doc.keyIndex("S", second));
        // Writing one name must not land on the other's line. The lower-case spelling also makes
        // the table compare whole names without regard to case.
        doc.setValue("S", second.toLower(), QByteArrayView("2"));
        EXPECT_EQ(doc.value("S", first), "one");
        EXPECT_EQ(doc.value("S", second), "2");
        // A new parse of the bytes shows that the two lines are separate in the file too, not just
        // in the kept table.
        const IniFile reread(doc.bytes());
        EXPECT_EQ(reread.value("S", first), "one");
        EXPECT_EQ(reread.value("S", second), "2");
        EXPECT_FALSE(reread.contains("S", second + "x"));
    }
}

// A walk takes a value the file knows to be ASCII without a NUL as it is, unscanned; that
// must hold for every value the answer covers, also once writes have put other bytes in.
TEST(IniFilePlainValues, AreOnlyThoseOfAFileWithNoOtherByteAnywhere)
{
    constexpr qsizetype Piece = qsizetype(4) << 20;
    // Both values are four bytes long, so the four-byte values in the rows below can be written
    // over them, while "longer", with six, cannot.
    const QByteArray plain = "[S]\r\nk0=aaaa\r\nk1=bbbb\r\n";
    struct Case {
        const char* what;
        QByteArray file;
        // An empty function means that the file is checked as parsed; it is tested before the
        // call, because calling an empty std::function throws.
        std::function<void(IniFile&)> change;
        bool k0Plain, k1Plain;
    };
    // Plainness belongs to the file's bytes as a whole: one other byte, even in a comment or
    // another section, takes it from both keys. A value too long for its place is kept outside
    // those bytes, so k1 stops being plain although it is ASCII, while k0 stays plain. The last
    // two rows change no bytes; they only report a write and whether it leaves the file plain.
    const std::vector<Case> cases = {
        {"a file of ASCII", plain, {}, true, true},
        {"a byte above 127 in a comment", plain + "; \x82\xa0\r\n", {}, false, false},
        {"a NUL in another section", plain + "[T]\r\nx=a" + QByteArray(1, '\0') + "b\r\n", {}, false, false},
        {"a byte above 127 in a later piece of the scan", plain + "; " + QByteArray(Piece, 'c') + "\xff\r\n",
            {}, false, false},
        {"an ASCII value written over one", plain,
            [](IniFile& d) { d.setValue("S", "k1", QByteArrayView("cccc")); }, true, true},
        {"another key's value moved onto one", plain,
            [](IniFile& d) { d.setValue("S", "k1", d.valueView("S", "k0")); }, true, true},
        {"bytes above 127 written over one", plain,
            [](IniFile& d) { d.setValue("S", "k1", QByteArrayView("\x82\xa0\x82\xa2")); }, false, false},
        {"a NUL written over one", plain,
            [](IniFile& d) { d.setValue("S", "k1", QByteArrayView("cc\0c", 4)); }, false, false},
        {"a longer value kept beside the file", plain,
            [](IniFile& d) { d.setValue("S", "k1", QByteArrayView("longer")); }, true, false},
        {"bytes of another kind written where they lie", plain,
            [](IniFile& d) { d.noteWrittenInPlace(false); }, false, false},
        {"cipher text written where it lies", plain, [](IniFile& d) { d.noteWrittenInPlace(true); }, true,
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A deep copy, so that doc alone owns its bytes. Sharing them with the table would rule
        // out writing in place, and the rows about values written over one would test something
        // else.
        IniFile doc(QByteArray(c.file.constData(), c.file.size()));
        if (c.change)
            c.change(doc);
        // Looked up after the change, and checked to be found before the numbers are used to ask
        // about the lines.
        const int k0 = doc.keyIndex("S", "k0"), k1 = doc.keyIndex("S", "k1");
        ASSERT_GE(k0, 0);
        ASSERT_GE(k1, 0);
        EXPECT_EQ(doc.isPlainAt(k0), c.k0Plain);
        EXPECT_EQ(doc.isPlainAt(k1), c.k1Plain);
    }
}

// Values are only delimited by the first = and the line end, so characters with a meaning
// elsewhere must survive: ";x" is stored as "Data2=;x", which does not start with a semicolon and
// so is no comment.
TEST(WriteIni, EveryPrintableValueReadsBackWhole)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    QString printable;
    // The 94 characters from ! to ~. The space is left out, and neither end is a quote, so nothing
    // is trimmed or unquoted on the way back.
    for (char16_t c = 0x21; c < 0x7F; ++c)
        printable += QChar(c);
    QString forty;
    while (forty.size() < 40'000)
        forty += printable;
    // 425 full runs and 50 characters more, well under the 80,999 bytes at which a read is cut.
    forty.truncate(40'000);
    const QStringList values{printable, "a=b", ";x", "[List]", "]", "x ;y", forty, ""};
    for (int i = 0; i < values.size(); ++i)
        ASSERT_TRUE(WriteIni("List", QString("Data%1").arg(i), values[i]));
    setIniPath(ini.path()); // read from the disk, not from what was just written
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ReadIni("List", QString("Data%1").arg(i)), values[i]) << i;
    EXPECT_EQ(ReadIni("Memokura", "Key"), "x");
}

// A line break in a value would add a line "b=2", a key nobody wrote, and "k=v=x" would read back
// as key k with the value "v=x". Each refusal must also leave the file as it was, which the last
// check shows.
TEST(WriteIni, RefusesNamesAndValuesThatWouldBreakTheLayout)
{
    TempIni ini("[S]\r\na=1\r\n");
    EXPECT_FALSE(WriteIni("S", "a", "x\r\nb=2"));
    EXPECT_FALSE(WriteIni("S", "k=v", "x"));
    EXPECT_FALSE(WriteIni("S]", "k", "x"));
    EXPECT_FALSE(WriteIni("", "k", "x"));
    EXPECT_EQ(ini.bytes(), "[S]\r\na=1\r\n");
}

TEST(WriteIni, NewFileIsReadableOnlyByItsOwner)
{
    // Under this mask a file created with the usual 0666 would come out as 0644, so 0600 can only
    // come from the store asking for it.
    const mode_t old = umask(022);
    TempIni ini;
    ASSERT_TRUE(WriteIni("Memokura", "Key", "x"));
    umask(old);
    EXPECT_EQ(filemode::modeOf(ini.path()), 0600u);
}

// The owner's permissions stay as they were; group and others lose theirs.
TEST(WriteIni, ExistingFileKeepsTheOwnersPermissionsOnly)
{
#ifdef _WIN32
    // No execute bit: the owner's rights are read and write there.
    const auto table = {std::pair{0640, 0600}, std::pair{0660, 0600}};
#else
    // 0640 loses the group's read bit; 0700 stays, which shows that the owner's execute bit is
    // kept and the mode is not simply set to 0600.
    const auto table = {std::pair{0640, 0600}, std::pair{0700, 0700}};
#endif
    for (const auto& [before, after] : table) {
        TempIni ini("[S]\r\na=1\r\n");
        ASSERT_TRUE(filemode::setMode(ini.path(), unsigned(before)));
        // Makes sure that the wider mode really took effect, as the test would otherwise pass
        // without anything to remove. 0700 has no such bits, so it is skipped.
        if (before & 0077)
            ASSERT_NE(filemode::modeOf(ini.path()) & 0077, 0u);
        ASSERT_TRUE(WriteIni("S", "a", "2"));
        EXPECT_EQ(filemode::modeOf(ini.path()), unsigned(after)) << std::oct << before;
        EXPECT_EQ(ini.bytes(), "[S]\r\na=2\r\n");
    }
}

// The root already ends in a slash, so simply joining with another would give "//Memokura.ini".
TEST(IniPath, HasOneSlashBeforeTheNameAlsoAtTheRoot)
{
    EXPECT_EQ(iniPathInDirectory("/"), "/Memokura.ini");
    EXPECT_EQ(iniPathInDirectory("/opt/memokura"), "/opt/memokura/Memokura.ini");
}

} // namespace
