#pragma once
#include <cstddef>

// The system's own code page 932 converter, which fills the tables of codepage.cpp once:
// glibc's iconv on Linux (codepage_iconv.cpp), Windows' code page API on Windows
// (codepage_win.cpp). Neither is used per character after that.
namespace memokura::platform::cp932 {

class SystemConverter {
public:
    SystemConverter(); // fatal when the system has no code page 932
    ~SystemConverter();
    SystemConverter(const SystemConverter&) = delete;
    SystemConverter& operator=(const SystemConverter&) = delete;

    // The one BMP character that exactly these bytes stand for; 0xFFFD when they stand for
    // none, for more than one, or for a surrogate or byte order mark.
    char16_t toChar(const char* bytes, std::size_t length) const;
    // The bytes the system encodes ch to (1 or 2, in out[0..1]); 0 when it has no exact code.
    int toBytes(char16_t ch, char* out) const;

private:
    void* toUtf16_ = nullptr;
    void* fromUtf16_ = nullptr;
};

} // namespace memokura::platform::cp932
