// Prints what a settings file holds, read through the program's own store and cipher, one
// "name=value" line each, in UTF-8: the stored password, the listed titles, the first memo's
// body and the window's place. For the Windows smoke test, which has no other way to look
// inside the file the program wrote.
//   readback.exe SETTINGS_FILE MEMO_KEY
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "memofile.h"

namespace {

void line(const char* name, const QString& value)
{
    const QByteArray out = QByteArray(name) + '=' + value.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: readback SETTINGS_FILE MEMO_KEY\n", stderr);
        return 2;
    }
    using namespace memokura;
    store::setIniPath(args[1]);
    const QString key = args[2];
    line("password", memofile::storedPassword());
    const QStringList titles = memofile::liveTitles(key);
    line("titles", titles.join(u'|'));
    line("body0", titles.isEmpty() ? QString() : memofile::memoBody(0, key));
    line("left", store::ReadIni(store::LocationSection, QStringLiteral("Left")));
    line("top", store::ReadIni(store::LocationSection, QStringLiteral("Top")));
    return 0;
}
