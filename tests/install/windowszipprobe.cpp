// Started from the unpacked Windows zip, beside its programs: shows that the DLLs and plugins
// the zip holds are enough, and that Qt took each of them from the zip's folder, not from the
// Qt build they came from (Wine sees that one too, through drive Z:).
//   windowszipprobe.exe ICO_FILE   prints what it found, exits 0 when all is in place
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QTextStream>

#include <windows.h>

namespace {

QString moduleFile(const wchar_t* name)
{
    HMODULE module = GetModuleHandleW(name);
    if (!module)
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length))));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    bool ok = true;
    out << "platform: " << QGuiApplication::platformName() << "\n";
    out << "style: " << app.style()->name() << "\n";
    ok = QGuiApplication::platformName() == QLatin1String("windows") && ok;
    ok = app.style()->name() == QLatin1String("windowsvista") && ok;

    // The program's icon is an ICO file, which only the image format plugin reads.
    const QImage icon(app.arguments().value(1));
    out << "icon: " << icon.width() << "x" << icon.height() << "\n";
    ok = !icon.isNull() && ok;

    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const wchar_t* modules[] = {L"Qt6Core.dll", L"Qt6Gui.dll", L"Qt6Widgets.dll", L"libstdc++-6.dll",
        L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll", L"qwindows.dll", L"qwindowsvistastyle.dll",
        L"qico.dll"};
    for (const wchar_t* name : modules) {
        const QString file = moduleFile(name);
        const bool fromZip = file.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
        out << QString::fromWCharArray(name) << ": " << (file.isEmpty() ? QStringLiteral("not loaded") : file)
            << (fromZip ? "" : "  <- not from the zip") << "\n";
        ok = fromZip && ok;
    }
    return ok ? 0 : 1;
}
