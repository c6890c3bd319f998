// The strong format's readers over arbitrary text: the first line as a password record, the
// rest as a stored value. A record that parses writes back to one that parses the same; a
// value either does not open or opens to text that seals and opens again unchanged. The
// format's base64 decoder accepts the same texts as libsodium's and gives the same bytes.
#include "crypt/vault.h"

#include <sodium.h>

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

// libsodium 1.0.18 reads every byte from 0x80 up as "_"; the format refuses those.
std::optional<QByteArray> sodiumDecoded(QByteArrayView ascii)
{
    for (char c : ascii)
        if (quint8(c) >= 0x80)
            return std::nullopt;
    QByteArray out(ascii.size() * 3 / 4 + 1, Qt::Uninitialized);
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), ascii.data(),
            size_t(ascii.size()), nullptr, &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING)
        != 0)
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype rawCut = raw.indexOf('\n');
    for (const QByteArrayView text : {raw, rawCut < 0 ? QByteArrayView() : raw.sliced(rawCut + 1)})
        if (fromBase64(text) != sodiumDecoded(text))
            fail("the base64 decoder and libsodium's disagree");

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
