// Where the settings file lies: beside the program when it can be and the build allows it,
// else in the user's config folder; and a program folder whose name is not UTF-8 is used as
// the kernel names it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/core/paths.h"
#include "store/settings.h"

using namespace memokura::platform;
using namespace memokura::store;

namespace {

struct PlaceCase {
    const char* name;
    IniPlaces places;
    const char* expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class IniPlace : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(IniPlace, FollowsTheRule)
{
    EXPECT_EQ(chooseIniPath(GetParam().places), QString::fromUtf8(GetParam().expected));
}

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(Cases, IniPlace,
    ::testing::Values(
        PlaceCase{"PortableFolderWritable", {"/home/u/memo", false, true, "/home/u/cfg", "/home/u"},
            "/home/u/memo/Memokura.ini"},
        PlaceCase{"FileBesideReadOnlyFolderStaysInUse",
            {"/media/stick", true, false, "/home/u/cfg", "/home/u"}, "/media/stick/Memokura.ini"},
        PlaceCase{"SystemFolderGoesToConfigHome", {"/usr/bin", false, false, "/home/u/cfg", "/home/u"},
            "/home/u/cfg/memokura/Memokura.ini"},
        PlaceCase{"ConfigHomeUnsetMeansDotConfig", {"/usr/bin", false, false, "", "/home/u"},
            "/home/u/.config/memokura/Memokura.ini"},
        PlaceCase{"RelativeConfigHomeIsIgnored", {"/usr/bin", false, false, "cfg", "/home/u/"},
            "/home/u/.config/memokura/Memokura.ini"},
        PlaceCase{"ConfigHomeWithTrailingSlash", {"/usr/bin", false, false, "/cfg/", "/home/u"},
            "/cfg/memokura/Memokura.ini"},
        PlaceCase{"NoHomeLeavesTheFileBeside", {"/usr/bin", false, false, "", ""}, "/usr/bin/Memokura.ini"},
        PlaceCase{"ProgramInTheRoot", {"/", false, true, "", "/home/u"}, "/Memokura.ini"},
        PlaceCase{"UnknownProgramFolderIsTheRoot", {"", false, true, "", "/home/u"}, "/Memokura.ini"},
        // A build for a system install: root may write /usr/bin, and a file an earlier version
        // left there is not used.
        PlaceCase{"SystemInstallRootGoesToConfigHome", {"/usr/bin", false, true, "", "/root", false},
            "/root/.config/memokura/Memokura.ini"},
        PlaceCase{"SystemInstallIgnoresAFileBeside",
            {"/usr/bin", true, false, "/home/u/cfg", "/home/u", false}, "/home/u/cfg/memokura/Memokura.ini"},
        PlaceCase{"SystemInstallWithoutHomeStaysOutOfTheProgramFolder",
            {"/usr/bin", false, true, "", "", false}, "/.config/memokura/Memokura.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

#else
// %APPDATA% stands where the config home does.
constexpr char AppData[] = "C:/Users/u/AppData/Roaming/Memokura/Memokura.ini";
INSTANTIATE_TEST_SUITE_P(Cases, IniPlace,
    ::testing::Values(PlaceCase{"PortableFolderWritable",
                          {"D:/Tools/Memokura", false, true, "C:/Users/u/AppData/Roaming", "C:/Users/u"},
                          "D:/Tools/Memokura/Memokura.ini"},
        PlaceCase{"FileBesideReadOnlyFolderStaysInUse",
            {"E:/", true, false, "C:/Users/u/AppData/Roaming", "C:/Users/u"}, "E:/Memokura.ini"},
        PlaceCase{"ProgramFilesGoesToAppData",
            {"C:/Program Files/Memokura", false, false, "C:/Users/u/AppData/Roaming", "C:/Users/u"}, AppData},
        PlaceCase{"AppDataUnsetMeansAppDataInHome",
            {"C:/Program Files/Memokura", false, false, "", "C:/Users/u"}, AppData},
        PlaceCase{"AppDataOnTheCurrentDriveIsIgnored",
            {"C:/Program Files/Memokura", false, false, "/Users/u/AppData/Roaming", "C:/Users/u"}, AppData},
        PlaceCase{"AppDataOnAShare",
            {"C:/Program Files/Memokura", false, false, "//server/u/AppData", "C:/Users/u"},
            "//server/u/AppData/Memokura/Memokura.ini"},
        PlaceCase{"NoHomeLeavesTheFileBeside", {"C:/Program Files/Memokura", false, false, "", ""},
            "C:/Program Files/Memokura/Memokura.ini"},
        PlaceCase{"SystemInstallIgnoresAFileBeside",
            {"C:/Program Files/Memokura", true, false, "C:/Users/u/AppData/Roaming", "C:/Users/u", false},
            AppData}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// Names that are no UTF-8, mode bits and a probe run by fork and exec: Linux's alone.
#ifndef _WIN32
TEST(NativePath, BytesComeBackAsTheyWentIn)
{
    const QByteArray names[] = {
        "/usr/bin",
        "/home/u/\xE3\x83\xA1\xE3\x83\xA2", // メモ in UTF-8
        "/tmp/\x83\x81\x83\x82", // メモ in Shift_JIS
        "/tmp/\x83\x81\xE3\x83\xA2/\xFF", // both, and a byte no encoding uses
        "/tmp/\xC0\x80/\xED\xA0\x80/\xE3\x83", // overlong NUL, a surrogate, a cut sequence
        "/tmp/\xF0\x9F\x97\x9D", // a character beyond 16 bits
    };
    for (const QByteArray& n : names) {
        EXPECT_EQ(nativePath(pathFromNative(n)), n) << n.toHex(' ').constData();
        if (QByteArrayView(n).isValidUtf8())
            EXPECT_EQ(pathFromNative(n), QString::fromUtf8(n));
    }
    // Distinct names stay distinct: nothing collapses to one replacement character.
    EXPECT_NE(pathFromNative("/tmp/\x83\x81"), pathFromNative("/tmp/\x83\x82"));
}

TEST(PrivateFolder, MissingFoldersAreMadeForTheOwnerOnly)
{
    QTemporaryDir dir;
    const QString deep = dir.path() + "/config/memokura";
    ASSERT_TRUE(makePrivateFolder(deep));
    ASSERT_TRUE(makePrivateFolder(deep)) << "an existing folder is fine";
    for (const QString& f : {dir.path() + "/config", deep}) {
        struct stat st;
        ASSERT_EQ(stat(nativePath(f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << qPrintable(f);
    }
    const QString file = dir.path() + "/file";
    ASSERT_EQ(close(open(nativePath(file).constData(), O_CREAT | O_WRONLY, 0600)), 0);
    EXPECT_FALSE(makePrivateFolder(file + "/sub"));
    EXPECT_FALSE(makePrivateFolder(file));
}

bool copyFile(const QByteArray& from, const QByteArray& to)
{
    FILE* in = std::fopen(from.constData(), "rb");
    FILE* out = std::fopen(to.constData(), "wb");
    bool ok = in && out;
    char buf[65536];
    for (size_t n; ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
        ok = std::fwrite(buf, 1, n, out) == n;
    if (in)
        std::fclose(in);
    if (out)
        ok = std::fclose(out) == 0 && ok;
    return ok && chmod(to.constData(), 0700) == 0;
}

struct ProbeRun {
    QByteArray out;
    int status = -1;
};

ProbeRun runProbe(const QByteArray& probe, const char* arg)
{
    ProbeRun r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // Without a runtime folder the lock is on the real file's folder, which the test holds.
        unsetenv("XDG_RUNTIME_DIR");
        execl(probe.constData(), probe.constData(), arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, n);
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

TEST(ProgramFolder, NameThatIsNotUtf8HoldsTheFileAndTheLock)
{
    QTemporaryDir dir;
    const QByteArray folder = nativePath(dir.path()) + "/\x83\x81\x83\x82"; // メモ in Shift_JIS
    ASSERT_EQ(mkdir(folder.constData(), 0700), 0);
    const QByteArray probe = folder + "/probe";
    // Qt cannot name the folder to remove it, so it goes by its bytes.
    struct Cleanup {
        QByteArray folder;
        ~Cleanup()
        {
            for (const char* f : {"/probe", "/Memokura.ini"})
                unlink((folder + f).constData());
            rmdir(folder.constData());
        }
    } cleanup{folder};
    ASSERT_TRUE(copyFile(MEMOKURA_SETTINGS_PROBE, probe));

    // The path is checked before anything is saved, so a wrong one is never written to.
    ASSERT_EQ(runProbe(probe, "path").out, folder + "/Memokura.ini");

    const int held = open(folder.constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(runProbe(probe, "save").status, 3) << "the lock is not on the program's folder";
    close(held);

    ASSERT_EQ(runProbe(probe, "save").status, 0);
    FILE* f = std::fopen((folder + "/Memokura.ini").constData(), "rb");
    ASSERT_TRUE(f) << "nothing saved beside the program";
    char buf[256] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_STREQ(buf, "[Memokura]\r\nKey=probe\r\n");
}

#endif

} // namespace
