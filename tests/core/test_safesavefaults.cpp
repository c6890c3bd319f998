// A save either replaces the whole file or changes nothing, whatever step fails: the steps as
// every system's save takes them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "folderentries.h"
#include "platform/core/safesave.h"
#include "store/settings.h"
#include "tempini.h"
#include "temporaries.h"
#ifndef _WIN32
#include "linkshim.h"
#endif

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

struct Fault {
    SaveStep step;
    int err;
};

class FaultAtEachStep : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        const Fault f = GetParam();
        setSaveFaultHook([f](SaveStep s) { return s == f.step ? f.err : 0; });
    }
    void TearDown() override { setSaveFaultHook(nullptr); }
};

TEST_P(FaultAtEachStep, ExistingFileStaysByteForByte)
{
    const Fault f = GetParam();
    const QByteArray before = "; kept\n[Memokura]\nKey=old\n[List]\nTitle0=A\n";
    TempIni ini(before);
    const StoreResult result = WriteIni("Memokura", "Key", "new");
    EXPECT_FALSE(result);
    EXPECT_EQ(ini.bytes(), before);
    EXPECT_EQ(folderEntries(ini.dir()), QStringList{"Memokura.ini"}) << "no temporary behind";
    EXPECT_TRUE(result.reason.contains(strerror(f.err))) << result.reason.toStdString();
    EXPECT_EQ(ReadIni("Memokura", "Key"), "old");
}

TEST_P(FaultAtEachStep, NewFileIsNotCreated)
{
    TempIni ini;
    {
        StoreScope scope;
        WriteIni("Memokura", "Key", "new");
        WriteIni("List", "Title0", "A");
        EXPECT_FALSE(scope.commit());
    }
    EXPECT_TRUE(folderEntries(ini.dir()).isEmpty());
    EXPECT_EQ(ReadIni("Memokura", "Key"), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultAtEachStep,
    testing::Values(Fault{SaveStep::Create, ENOSPC}, Fault{SaveStep::Create, EIO},
        Fault{SaveStep::Write, ENOSPC}, Fault{SaveStep::Write, EIO}, Fault{SaveStep::Fsync, ENOSPC},
        Fault{SaveStep::Fsync, EIO}, Fault{SaveStep::Close, ENOSPC}, Fault{SaveStep::Close, EIO},
        Fault{SaveStep::Rename, ENOSPC}, Fault{SaveStep::Rename, EIO}),
    [](const auto& info) {
        return std::string(saveStepName(info.param.step)) + (info.param.err == ENOSPC ? "_ENOSPC" : "_EIO");
    });

std::vector<Fault> everyFault()
{
    std::vector<Fault> out;
    for (SaveStep s : {SaveStep::Create, SaveStep::Write, SaveStep::Fsync, SaveStep::Close, SaveStep::Rename,
             SaveStep::DirFsync})
        for (int e : {ENOSPC, EIO})
            out.push_back({s, e});
    return out;
}

// Without hard links, at every step a fault can hit: the result says exactly what the file
// holds. Once the new file is in place the change has been made, and a folder that will not
// flush is reported beside it, never as "nothing was saved".
TEST(SafeSave, ResultMatchesTheFileAtEveryFaultWithoutHardLinks)
{
#ifndef _WIN32
    linkshim::noHardLinks = true;
#endif
    const QByteArray before = "[Memokura]\r\nKey=old\r\n";
    for (const Fault& f : everyFault()) {
        SCOPED_TRACE(std::string(saveStepName(f.step)) + " " + strerror(f.err));
        TempIni ini(before);
        setSaveFaultHook([f](SaveStep s) { return s == f.step ? f.err : 0; });
        const StoreResult result = WriteIni("Memokura", "Key", "new");
        setSaveFaultHook(nullptr);
        setIniPath(ini.path()); // read the disk afresh
        const QString held = ReadIni("Memokura", "Key");
        ASSERT_TRUE(held == "old" || held == "new") << held.toStdString();
        EXPECT_EQ(result.ok(), held == "new") << result.reason.toStdString();
        if (f.step == SaveStep::DirFsync) {
            EXPECT_EQ(held, "new");
            EXPECT_TRUE(result.warning.contains(strerror(f.err))) << result.warning.toStdString();
        } else {
            EXPECT_TRUE(result.warning.isEmpty());
        }
        EXPECT_EQ(temporariesIn(ini.dir()), 0);
    }
#ifndef _WIN32
    linkshim::noHardLinks = false;
#endif
}

} // namespace
