// Stands in for the program where only a real executable shows the behaviour: run from a
// folder of the test's choosing, it prints the settings path it would use, as bytes, and
// with "save" takes the instance lock and saves one value there.
#include <QByteArray>

#include <cstdio>
#include <cstring>

#include "platform/core/instancelock.h"
#include "platform/core/paths.h"
#include "store/settings.h"

int main(int argc, char** argv)
{
    using namespace memokura;
    const QByteArray path = platform::nativePath(store::iniPath());
    std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
    if (argc < 2 || std::strcmp(argv[1], "save") != 0)
        return 0;
    if (platform::lockSettingsFile(store::iniPath()).status != platform::LockResult::Status::Taken)
        return 3;
    return store::WriteIni(QStringLiteral("Memokura"), QStringLiteral("Key"), QStringLiteral("probe")) ? 0
                                                                                                       : 4;
}
