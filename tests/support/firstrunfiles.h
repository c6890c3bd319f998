#pragma once
// Settings files without a password record, and whether a start on them is a first run: only a
// missing or empty file, or one of nothing but the window's position and the settings. Any
// other content is someone's, such as a vault with its list and record renamed out of the way,
// and a password typed over it would be stored under the fixed record key. One table for the
// program's start and the tool's first import.
#include <QByteArray>

namespace firstrunfiles {

struct FirstRunFile {
    const char* what;
    const char* file; // nullptr: no file
    bool firstRun;
};

// The record and first memo of a vault file.
#define MEMOKURA_STASHED_RECORD                                                                              \
    "~vault1:argon2id13:1:8192:YsM_9orh-dnNxxP9ar_uYQ:TO_Cbk2bcH8NaUBKhKq0TA:-ea-uPQjf8CxjADP19DbXt-Da_"     \
    "yQ7r0jqU8YKuehRWttB0cg2R0X4ACuRCA-rfEJ"
#define MEMOKURA_STASHED_MEMO                                                                                \
    "Data0=WZp0_QJ4E_944Ymw5V7Va9Bcf2AWwzdzruD6bDhJWhWsO0dUl4iyjomCNR2rAz8rXNrr\r\n"                         \
    "Title0=7Y5xugj5IG-_vKv-VANB48b3_fYQ3mNhZv52BEMGeAdxSjDAolL5ZiE3PnudJQ\r\n"

inline const FirstRunFile firstRunFiles[] = {
    {"no file", nullptr, true},
    {"an empty file", "", true},
    {"blank lines", "\r\n  \r\n", true},
    {"the position and the settings",
        "[Location]\r\nLeft=1200\r\nTop=900\r\n[Options]\r\nAutoLockMinutes=5\r\nClipboardClearSeconds="
        "30\r\n",
        true},
    {"an empty record and list", "[Memokura]\r\nKey=\r\n[List]\r\nTitle0=\r\n", true},
    {"a vault with its list and record renamed",
        "[Memokura]\r\nStashKey=" MEMOKURA_STASHED_RECORD "\r\n[Stash]\r\n" MEMOKURA_STASHED_MEMO
        "[Location]\r\nLeft=1200\r\nTop=900\r\n",
        false},
    {"a record in a section of its own", "[Stash]\r\nKey=" MEMOKURA_STASHED_RECORD "\r\n", false},
    {"a record commented out", "[Memokura]\r\n;Key=" MEMOKURA_STASHED_RECORD "\r\n", false},
    {"a record among the settings", "[Options]\r\nAutoLockMinutes=5\r\nStash=" MEMOKURA_STASHED_RECORD "\r\n",
        false},
    {"a record in place of the position", "[Location]\r\nLeft=1200\r\nKey=" MEMOKURA_STASHED_RECORD "\r\n",
        false},
    {"a check without its record", "[Memokura]\r\nCheck0=AAAA\r\n", false},
    {"a line that is no key", MEMOKURA_STASHED_RECORD "\r\n", false},
};

#undef MEMOKURA_STASHED_RECORD
#undef MEMOKURA_STASHED_MEMO

} // namespace firstrunfiles
