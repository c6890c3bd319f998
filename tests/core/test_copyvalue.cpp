// Moving a stored value as bytes must leave the same file as reading it and writing it back,
// and writing a key with what its line already says must leave the file as a rewrite would.
#include <gtest/gtest.h>

#include "store/settings.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

struct CopyCase {
    const char* what;
    QByteArray file;
    const char* from;
    const char* to;
};

// The file after one scope that does the move, either way.
QByteArray afterMove(const QByteArray& file, const char* from, const char* to, bool asBytes)
{
    TempIni ini(file);
    {
        StoreScope scope;
        if (asBytes)
            copyIniValue("List", from, to);
        else
            WriteIni("List", to, ReadIni("List", from));
        EXPECT_TRUE(scope.commit());
    }
    return ini.bytes();
}

TEST(CopyIniValue, LeavesTheFileThatReadingAndWritingBackLeaves)
{
    const std::vector<CopyCase> cases = {
        {"plain value onto another key", "[List]\r\nData0=abc\r\nData1=xyz\r\n", "Data1", "Data0"},
        {"onto itself, line as written", "[List]\r\nData0=abc\r\n", "Data0", "Data0"},
        {"onto itself, spaced and LF line", "[List]\nData0 =  abc  \n", "Data0", "Data0"},
        {"onto itself, other letter case", "[List]\r\ndata0=abc\r\n", "Data0", "Data0"},
        {"onto itself, last line without line end", "[List]\r\nData0=abc", "Data0", "Data0"},
        {"quoted value", "[List]\r\nData0=x\r\nData1=\" a b \"\r\n", "Data1", "Data0"},
        {"value cut at a NUL", QByteArray("[List]\r\nData1=ab\0cd\r\n", 21), "Data1", "Data0"},
        {"missing key gives an empty value", "[List]\r\nData0=abc\r\n", "Data7", "Data0"},
        {"new key", "[List]\r\nData0=abc\r\n", "Data0", "Data1"},
        {"double-byte text", "[List]\r\nData1=\x82\xa0\x8a\xbf a\r\n", "Data1", "Data0"},
        {"invalid bytes", "[List]\r\nData1=\x82\x20\xff~\r\n", "Data1", "Data0"},
        {"control characters", "[List]\r\nData1=a\tb\x01\r\n", "Data1", "Data0"},
    };
    for (const CopyCase& c : cases)
        EXPECT_EQ(afterMove(c.file, c.from, c.to, true), afterMove(c.file, c.from, c.to, false))
            << c.what;
}

TEST(WriteIniSameValue, RewritesOnlyLinesThatReadOtherwise)
{
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"as written", "[List]\r\nData0=abc\r\n", "[List]\r\nData0=abc\r\n"},
        {"spaced, LF", "[List]\nData0 =  abc  \n", "[List]\nData0=abc\r\n"},
        {"quoted", "[List]\r\nData0=\"abc\"\r\n", "[List]\r\nData0=abc\r\n"},
        {"other case", "[List]\r\ndata0=abc\r\n", "[List]\r\nData0=abc\r\n"},
        {"no line end", "[List]\r\nData0=abc", "[List]\r\nData0=abc\r\n"},
    };
    for (const Case& c : cases) {
        TempIni ini(c.file);
        {
            StoreScope scope;
            WriteIni("List", "Data0", "abc");
            EXPECT_TRUE(scope.commit());
        }
        EXPECT_EQ(ini.bytes(), c.expected) << c.what;
    }
}

TEST(CopyIniValue, SavesAtOnceOutsideAScope)
{
    TempIni ini("[List]\r\nData0=abc\r\nData1=xyz\r\n");
    EXPECT_TRUE(copyIniValue("List", "Data1", "Data0"));
    EXPECT_EQ(ini.bytes(), QByteArray("[List]\r\nData0=xyz\r\nData1=xyz\r\n"));
}

} // namespace
