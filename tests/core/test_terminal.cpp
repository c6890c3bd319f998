// Passwords read from a terminal or standard input: decoded strictly, and no copy left in
// memory once the caller has wiped the text it was given.
#include <gtest/gtest.h>

#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <memory>
#include <vector>

#ifndef _WIN32
#include "memoryscan.h"
#endif
#include "platform/core/terminal.h"
#include "platform/core/text.h"

using namespace memokura;

namespace {

int makePipe(int fds[2])
{
#ifdef _WIN32
    return ::_pipe(fds, 1 << 16, _O_BINARY);
#else
    return ::pipe(fds);
#endif
}

// The terminal prompt reads in the locale's encoding, as strictly as standard input reads
// UTF-8: a byte string the encoding has no text for is refused, never replaced.
TEST(TerminalText, DecodesInTheLocalesEncodingAndRefusesWhatIsNoText)
{
    const struct {
        const char* codeset;
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {"EUC-JP", "\xb9\xe7\xb8\xc0\xcd\xd5 pw", QStringLiteral("合言葉 pw")},
        {"EUC-JP", "\x8e\xca\x8e\xdf\x8e\xbd", QStringLiteral("ﾊﾟｽ")},
        {"EUC-JP", "\xb9\xe7\xb8", std::nullopt}, // cut inside a character
        {"UTF-8", "\xb9\xe7\xb8\xc0\xcd\xd5", std::nullopt}, // EUC-JP read as UTF-8
        {"UTF-8", "合言葉 pw", QStringLiteral("合言葉 pw")},
        {"UTF-8", "\xed\xa0\x80", std::nullopt}, // a lone surrogate
        {"SHIFT_JIS", "\x8d\x87\x8c\xbe\x97\x74", QStringLiteral("合言葉")},
        {"SHIFT_JIS", "\x81", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + ": " + c.bytes.toHex().toStdString());
        EXPECT_EQ(platform::decodeStrictly(c.bytes, c.codeset), c.text);
    }
}

// The scan reads the process's mappings through /proc.
#ifndef _WIN32
// ASCII and static, so that the test holds no writable copy of its own.
constexpr char16_t LongUtf16[] = u"Hw3Jk8Lz1Qx6Vb4Nm9Rt2Ys7Pd5Gf0Ca3Ue8Io1Pq4Rs6Tuv";
constexpr char LongUtf8[] = "Hw3Jk8Lz1Qx6Vb4Nm9Rt2Ys7Pd5Gf0Ca3Ue8Io1Pq4Rs6Tuv";

TEST(TerminalText, LinesOfStandardInputLeaveNoCopyOnceWiped)
{
    const memoryscan::Needles needles = memoryscan::needlesOf(LongUtf16, LongUtf8, 48, 12);
    int pipeFds[2];
    ASSERT_EQ(makePipe(pipeFds), 0);
    const int savedStdin = ::dup(STDIN_FILENO);
    ASSERT_EQ(::dup2(pipeFds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(pipeFds[0]);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::write(pipeFds[1], LongUtf8, 48), 48);
        ASSERT_EQ(::write(pipeFds[1], "\n", 1), 1);
    }
    ::close(pipeFds[1]);
    // Holes between live blocks, as a running program's heap has them: a buffer grown there
    // moves at each step instead of growing where it lies.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4000; ++i)
        blocks.emplace_back(new char[size_t(16 + (i % 16) * 8)]);
    for (size_t i = 0; i < blocks.size(); i += 2)
        blocks[i].reset();
    for (int i = 0; i < 2; ++i) {
        platform::TypedLine line = platform::readLineFromStdin();
        ASSERT_EQ(line.status, platform::TypedLine::Status::Read);
        EXPECT_EQ(line.text, QString::fromRawData(reinterpret_cast<const QChar*>(LongUtf16), 48))
            << "line " << i;
        platform::wipe(line.text);
    }
    EXPECT_EQ(platform::readLineFromStdin().status, platform::TypedLine::Status::NoInput);
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    const std::vector<quintptr> found = memoryscan::findInOwnMemory(needles);
    EXPECT_TRUE(found.empty()) << found.size() << " copies left";
}

#endif

TEST(TerminalText, LineLongerThanTheBufferIsRefusedWhole)
{
    int pipeFds[2];
    ASSERT_EQ(makePipe(pipeFds), 0);
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(pipeFds[0], STDIN_FILENO);
    ::close(pipeFds[0]);
    const QByteArray input = QByteArray(platform::MostLineBytes + 1, 'a') + "\nnext\n";
    ASSERT_EQ(::write(pipeFds[1], input.constData(), size_t(input.size())), input.size());
    ::close(pipeFds[1]);
    EXPECT_EQ(platform::readLineFromStdin().status, platform::TypedLine::Status::TooLong);
    const platform::TypedLine next = platform::readLineFromStdin();
    EXPECT_EQ(next.status, platform::TypedLine::Status::Read);
    EXPECT_EQ(next.text, QStringLiteral("next"));
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
}

} // namespace
