// The password read of the Windows build from the console (ReadConsoleW with echo off): keys
// put into this process's own console's input, as a user types them.
#include <gtest/gtest.h>

#include <QString>

#include <windows.h>

#include "platform/core/terminal.h"

using namespace memokura::platform;

namespace {

// The console's input and screen, this process's own: Wine gives it one on a terminal (ctest
// runs these cases under script(1)), and makes one on a display.
class ConsoleRead : public testing::Test {
protected:
    void SetUp() override
    {
        m_in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_in == INVALID_HANDLE_VALUE && (FreeConsole(), AllocConsole()))
            m_in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_in, INVALID_HANDLE_VALUE) << "no console: run on a terminal or a display";
        m_out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_out, INVALID_HANDLE_VALUE);
        FlushConsoleInputBuffer(m_in);
    }
    void TearDown() override
    {
        if (m_in != INVALID_HANDLE_VALUE)
            CloseHandle(m_in);
        if (m_out != INVALID_HANDLE_VALUE)
            CloseHandle(m_out);
    }

    // Each character of keys as a key press and release.
    void type(const QString& keys)
    {
        std::vector<INPUT_RECORD> records;
        for (const QChar c : keys)
            for (const BOOL down : {TRUE, FALSE}) {
                INPUT_RECORD r{};
                r.EventType = KEY_EVENT;
                r.Event.KeyEvent.bKeyDown = down;
                r.Event.KeyEvent.wRepeatCount = 1;
                r.Event.KeyEvent.wVirtualKeyCode = c == u'\r' ? VK_RETURN : 0;
                r.Event.KeyEvent.uChar.UnicodeChar = c.unicode();
                records.push_back(r);
            }
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(m_in, records.data(), DWORD(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }

    // What the console's screen shows, every line of it.
    QString screen()
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(m_out, &info))
            return {};
        const DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
        std::wstring text(cells, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(m_out, text.data(), cells, COORD{0, 0}, &read);
        return QString::fromStdWString(text.substr(0, read));
    }

    HANDLE m_in = INVALID_HANDLE_VALUE;
    HANDLE m_out = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleRead, TakesTheTypedLineAsTextAndShowsNoneOfIt)
{
    type(QStringLiteral("pw 鍵ﾊﾟｽ\r"));
    const TypedLine typed = readSecretFromTerminal(QStringLiteral("パスワード: "));
    EXPECT_EQ(typed.status, TypedLine::Status::Read);
    EXPECT_EQ(typed.text, QStringLiteral("pw 鍵ﾊﾟｽ"));
    const QString shown = screen();
    EXPECT_TRUE(shown.contains(QStringLiteral("パスワード: "))) << shown.trimmed().toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("pw"))) << "echoed: " << shown.trimmed().toStdString();
}

TEST_F(ConsoleRead, LinePastTheLimitIsTooLongAndTheNextLineIsReadWhole)
{
    type(QString(MostLineBytes + 1, u'x') + u'\r' + QStringLiteral("next\r"));
    EXPECT_EQ(readSecretFromTerminal(QStringLiteral("1: ")).status, TypedLine::Status::TooLong);
    const TypedLine next = readSecretFromTerminal(QStringLiteral("2: "));
    EXPECT_EQ(next.status, TypedLine::Status::Read);
    EXPECT_EQ(next.text, QStringLiteral("next"));
}

} // namespace
