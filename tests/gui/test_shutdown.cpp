#include <QAction>
#include <QPointer>

#include "dialogs/dialogs.h"
#include "guitest.h"
#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "mainwin/skin.h"
#include "startup/form3.h"
#include "store/settings.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// Records, in order, every window that is hidden or that goes without having been shown,
// and what the settings file held at that moment.
class WindowLog : public QObject {
public:
    struct Entry {
        QString what;
        QByteArray file;
    };
    explicit WindowLog(const TempIni& ini) : m_ini(ini) { qApp->installEventFilter(this); }
    ~WindowLog() override { qApp->removeEventFilter(this); }

    void add(const QString& what) { entries.push_back({what, m_ini.bytes()}); }
    std::vector<QString> names() const
    {
        std::vector<QString> out;
        for (const Entry& e : entries)
            out.push_back(e.what);
        return out;
    }
    std::vector<Entry> entries;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow() && !watched->objectName().isEmpty())
            add(watched->objectName());
        return false;
    }

private:
    const TempIni& m_ini;
};

frmMain* mainWindowAt(QPoint pixels)
{
    auto* main = new frmMain;
    forms::setMainWindow(main);
    main->resize(forms::pixels(4275), forms::pixels(525));
    main->move(pixels);
    main->show();
    return main;
}

// The end of the program.
class ShutdownTest : public GuiTest {};

TEST_F(ShutdownTest, ExitClosesEveryWindowThenSavesThePositionThenEnds)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    QPointer<frmMain> main = mainWindowAt(QPoint(198, 66));
    SetRgnData();
    SetRgnPicture(0, main);
    QPointer<QWidget> skinHolder = rgnPictureForm();
    ASSERT_FALSE(skinHolder.isNull());
    auto* prompt = new Form3(main);
    prompt->show();

    WindowLog log(ini);
    QObject::connect(skinHolder, &QObject::destroyed, [&] { log.add("frm_RGN_Picture"); });
    forms::setEndProgramHandler([&] {
        ++ends;
        log.add("end");
    });

    // Every dialog open at once, which the modal popup never allows, so that each step shows.
    whenModal([&](QWidget*) {
        whenModal([&](QWidget*) { loadFrmMenu()->mend->trigger(); });
        showPasswordChange();
    });
    showVersionBox();

    EXPECT_EQ(log.names(), (std::vector<QString>{"frm_Version", "Form3", "frm_RGN_Picture",
                                                  "frmLogin", "frmMain", "end"}));
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(log.entries.size(), 6u);
    EXPECT_FALSE(log.entries[3].file.contains("[Location]"));
    EXPECT_TRUE(log.entries[4].file.contains("[Location]\r\nLeft=2970\r\nTop=990\r\n"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.isNull());
}

struct ExitCase {
    const char* name;
    QPoint pixels;
    const char* written;
};

class ExitPositionTest : public GuiTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitPositionTest, WritesThePositionAsWholeTwips)
{
    const ExitCase& c = GetParam();
    TempIni ini("[Memokura]\r\nKey=x\r\n[Location]\r\nLeft=1\r\nTop=2\r\n");
    mainWindowAt(c.pixels);
    loadFrmMenu()->mend->trigger();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ini.bytes(), QByteArray("[Memokura]\r\nKey=x\r\n[Location]\r\n") + c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ExitPositionTest,
    ::testing::Values(ExitCase{"Origin", QPoint(0, 0), "Left=0\r\nTop=0\r\n"},
                      ExitCase{"Inside", QPoint(198, 66), "Left=2970\r\nTop=990\r\n"},
                      ExitCase{"PartlyOffTheScreen", QPoint(-20, 1000), "Left=-300\r\nTop=15000\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShutdownTest, ExitEndsSilentlyWhenTheFileCannotBeWritten)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QByteArray before = ini.bytes();
    QPointer<frmMain> main = mainWindowAt(QPoint(198, 66));
    setIniPath(ini.dir() + "/missing-folder/Memokura.ini");
    loadFrmMenu()->mend->trigger();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(ini.bytes(), before);
}

} // namespace
