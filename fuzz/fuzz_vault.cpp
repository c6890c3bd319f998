// The strong format's readers over arbitrary text: the first line as a password record, the
// rest as a stored value. A record that parses writes back to one that parses the same; a
// value either does not open or opens to text that seals and opens again unchanged.
#include "crypt/vault.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace memokura::crypt::vault;

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "vault: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(u'\n');
    const QString recordLine = cut < 0 ? input : input.left(cut);
    const QString value = cut < 0 ? QString() : input.mid(cut + 1);

    const std::optional<Record> record = parseRecord(recordLine);
    if (!record)
        return 0;
    if (!isVaultRecord(recordLine))
        fail("parsed a record that is not marked as one");
    const std::optional<Record> again = parseRecord(recordText(*record));
    if (!again || again->limits != record->limits || again->salt != record->salt
        || again->fileId != record->fileId || again->verifier != record->verifier)
        fail("a record does not read back as written");

    // Deriving at any other cost would only measure Argon2; the corpus's records are cheap.
    if (record->limits != minimumLimits())
        return 0;
    const std::optional<Vault> vault = Vault::open(*record, QStringLiteral("fuzz"));
    if (!vault)
        return 0;
    for (Kind kind : {Kind::Title, Kind::Body}) {
        const std::optional<QString> text = vault->open(value, kind);
        if (text && vault->open(vault->seal(*text, kind), kind) != text)
            fail("an opened value does not seal and open to the same text");
    }
    return 0;
}
