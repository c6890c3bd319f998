// Two machines keeping one memo file in step through Syncthing, both on this machine and on
// the loopback only: both change the file while they cannot see each other, Syncthing keeps a
// conflict copy, the program offers to merge it, and the merged file reaches both sides.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "memofile.h"
#include "store/conflictcopies.h"
#include "store/memos.h"
#include "store/wholefile.h"
#include "x11app.h"

using namespace memokura;
using namespace x11app;

namespace {

// The memo file is written, opened and logged in to under this password. The import tool is given
// the same characters as a separate literal on its standard input, so a change here has to be made
// there as well.
const QString Password = QStringLiteral("pw");
// Goes into the XML of both configs and, unescaped, into REST paths, so it has to stay plain
// characters that need no quoting in either.
const QString FolderId = QStringLiteral("memos");

// A port nobody listens on now, on the loopback.
int freePort()
{
    // The address keeps port 0 from its initialiser, so bind lets the kernel pick a free port and
    // getsockname reads it back. If either call fails, the result is 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// One request to an instance's REST API; the reply's body, or nothing when it did not answer 200.
std::optional<QByteArray> rest(int port, const QByteArray& apiKey, const QByteArray& method,
    const QByteArray& path, const QByteArray& body = {})
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each read, not the whole reply, to 30 seconds. A read that times out returns -1 and
    // ends the loop below, and what has arrived by then is judged by its status line.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // HTTP/1.0 makes the server close the connection after its reply and keeps the body free of
    // chunk sizes. The read loop can therefore run to end of file, and everything after the blank
    // line is the body.
    const QByteArray request = method + ' ' + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nX-API-Key: " + apiKey
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
    // A write may take only part of the request, so the rest is offered again from where it
    // stopped.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::write(fd, request.constData() + sent, size_t(request.size() - sent));
        if (n <= 0)
            break;
        sent += n;
    }
    QByteArray reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, n);
    ::close(fd);
    if (!reply.startsWith("HTTP/1.0 200") && !reply.startsWith("HTTP/1.1 200"))
        return std::nullopt;
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
}

// A missing reply becomes an empty object, in which every lookup gives an empty string or false.
// The polling methods below can thus be called before the instance answers.
QJsonObject jsonOf(const std::optional<QByteArray>& reply)
{
    return reply ? QJsonDocument::fromJson(*reply).object() : QJsonObject();
}

// Replaces the one occurrence of from in text; a config of another layout fails the test.
void replaceOnce(QString& text, const QString& from, const QString& to)
{
    // A fatal assertion returns from this function only, and its caller runs on. The test
    // therefore asks HasFatalFailure once both configs are written.
    ASSERT_EQ(text.count(from), 1) << "config.xml: " << qPrintable(from);
    text.replace(from, to);
}

QString elementOf(const QString& text, const QString& start, const QString& end)
{
    // Both markers are part of the result, and the end marker is the first one after the start. If
    // either is missing the result is empty, which callers check.
    const qsizetype from = text.indexOf(start);
    const qsizetype to = text.indexOf(end, from);
    return from < 0 || to < 0 ? QString() : text.mid(from, to + end.size() - from);
}

// One Syncthing instance with a home, a GUI address and a listen address of its own.
struct Instance {
    QTemporaryDir home, folder;
    // Both ports are chosen at construction, so each instance can write the other's listen port
    // into its config before either one runs.
    int guiPort = freePort();
    int listenPort = freePort();
    QString deviceId;
    QByteArray apiKey;
    QProcess process;

    QString config() const { return home.filePath(QStringLiteral("config.xml")); }

    // Creates the home's keys and config, then asks for the device ID that follows from them. It
    // has to run on both instances before either is configured, since configure needs the other's
    // ID.
    void generate()
    {
        const QString out = run(QStringLiteral("syncthing"),
            {QStringLiteral("generate"), "--home=" + home.path(), QStringLiteral("--no-default-folder")});
        deviceId = run(QStringLiteral("syncthing"), {"--home=" + home.path(), QStringLiteral("--device-id")});
        ASSERT_FALSE(deviceId.isEmpty()) << qPrintable(out);
    }

    // Nothing leaves the loopback: no discovery, relays, NAT traversal or reports, no upgrade,
    // no browser. The other device at its fixed address; one folder they share, made from the
    // config's own template, so that it keeps conflict copies.
    void configure(const Instance& other)
    {
        QFile file(config());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        replaceOnce(text, QStringLiteral("<address>127.0.0.1:8384</address>"),
            QStringLiteral("<address>127.0.0.1:%1</address>").arg(guiPort));
        replaceOnce(text, QStringLiteral("<listenAddress>default</listenAddress>"),
            QStringLiteral("<listenAddress>tcp://127.0.0.1:%1</listenAddress>").arg(listenPort));
        // The closing bracket after each value makes the match cover the whole value: "12<" does
        // not match in "120<". Each entry must occur exactly once in the generated config.
        const std::pair<const char*, const char*> options[] = {
            {"<globalAnnounceServer>default</globalAnnounceServer>",
                "<globalAnnounceServer></globalAnnounceServer>"},
            {"<globalAnnounceEnabled>true<", "<globalAnnounceEnabled>false<"},
            {"<localAnnounceEnabled>true<", "<localAnnounceEnabled>false<"},
            {"<relaysEnabled>true<", "<relaysEnabled>false<"},
            {"<natEnabled>true<", "<natEnabled>false<"},
            {"<stunServer>default<", "<stunServer><"},
            {"<urAccepted>0<", "<urAccepted>-1<"},
            {"<crashReportingEnabled>true<", "<crashReportingEnabled>false<"},
            {"<autoUpgradeIntervalH>12<", "<autoUpgradeIntervalH>0<"},
            {"<startBrowser>true<", "<startBrowser>false<"},
        };
        for (const auto& [from, to] : options)
            replaceOnce(text, QString::fromLatin1(from), QString::fromLatin1(to));
        // Strips the tags by length, 8 characters in front and 9 behind. "<apikey>abc</apikey>"
        // has 20 characters; mid leaves 12, and chopped leaves the 3 of "abc".
        apiKey = elementOf(text, QStringLiteral("<apikey>"), QStringLiteral("</apikey>"))
                     .mid(8)
                     .chopped(9)
                     .toLatin1();
        ASSERT_FALSE(apiKey.isEmpty());

        // The search for templates is confined to the defaults element, so that the instance's own
        // device entry is not picked up. The edits below work on copies, and the defaults in the
        // config stay as generated.
        const QString defaults = elementOf(text, QStringLiteral("<defaults>"), QStringLiteral("</defaults>"));
        QString device = elementOf(defaults, QStringLiteral("<device id=\"\""), QStringLiteral("</device>"));
        QString shared = elementOf(defaults, QStringLiteral("<folder "), QStringLiteral("</folder>"));
        ASSERT_FALSE(device.isEmpty());
        ASSERT_FALSE(shared.isEmpty());
        replaceOnce(device, QStringLiteral("id=\"\""),
            QStringLiteral("id=\"%1\" name=\"other\"").arg(other.deviceId));
        replaceOnce(device, QStringLiteral("<address>dynamic</address>"),
            QStringLiteral("<address>tcp://127.0.0.1:%1</address>").arg(other.listenPort));
        replaceOnce(shared, QStringLiteral("id=\"\" label=\"\" path=\"~\""),
            QStringLiteral("id=\"%1\" label=\"\" path=\"%2\"").arg(FolderId, folder.path()));
        // Shortens the pause between a change on disk and its scan from 10 seconds to 1, which
        // keeps the waits in the test short.
        replaceOnce(
            shared, QStringLiteral("fsWatcherDelayS=\"10\""), QStringLiteral("fsWatcherDelayS=\"1\""));
        // A folder is shared only with the devices listed inside it. Without this entry the two
        // would connect but exchange no files.
        replaceOnce(shared, QStringLiteral("<minDiskFree"),
            QStringLiteral("<device id=\"%1\" introducedBy=\"\"></device>\n<minDiskFree")
                .arg(other.deviceId));
        // Sets the finished folder and device in front of the gui element, whose opening text is
        // put back at the end of the replacement.
        text.replace(QStringLiteral("    <gui "), shared + u'\n' + device + QStringLiteral("\n    <gui "));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();

        // Only the memo file and its conflict copies: the program's binary beside it stays here.
        QFile ignores(folder.filePath(QStringLiteral(".stignore")));
        ASSERT_TRUE(ignores.open(QIODevice::WriteOnly));
        // The first pattern that matches decides, so the two exceptions must stand before the
        // final "*". The leading slash ties them to the top of the folder. Syncthing does not sync
        // this file itself, so each instance writes its own.
        ignores.write("!/Memokura.ini\n!/Memokura.sync-conflict-*\n*\n");
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(home.filePath(QStringLiteral("log")));
        // Both streams share one file, so this one appends rather than truncating what standard
        // output has written.
        process.setStandardErrorFile(home.filePath(QStringLiteral("log")), QIODevice::Append);
        process.start(QStringLiteral("syncthing"),
            {QStringLiteral("serve"), "--home=" + home.path(), QStringLiteral("--no-browser"),
                QStringLiteral("--no-restart"), QStringLiteral("--no-upgrade")});
    }

    std::optional<QByteArray> call(
        const QByteArray& method, const QByteArray& path, const QByteArray& body = {}) const
    {
        return rest(guiPort, apiKey, method, path, body);
    }
    bool listening() const
    {
        // Comparing the ID shows that this very instance answers on the port, not just that
        // something does.
        return jsonOf(call("GET", "/rest/system/status")).value(QStringLiteral("myID")).toString()
            == deviceId;
    }
    bool connectedTo(const Instance& other) const
    {
        return jsonOf(call("GET", "/rest/system/connections"))
            .value(QStringLiteral("connections"))
            .toObject()
            .value(other.deviceId)
            .toObject()
            .value(QStringLiteral("connected"))
            .toBool();
    }
    bool pause(bool paused) const
    {
        // PATCH changes the named field alone and leaves the rest of the folder's configuration as
        // it was.
        return call("PATCH", "/rest/config/folders/" + FolderId.toLatin1(),
            paused ? R"({"paused": true})" : R"({"paused": false})")
            .has_value();
    }
    QString folderState() const
    {
        return jsonOf(call("GET", "/rest/db/status?folder=" + FolderId.toLatin1()))
            .value(QStringLiteral("state"))
            .toString();
    }
    QString log() const
    {
        QFile f(home.filePath(QStringLiteral("log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }
    QString iniPath() const { return folder.filePath(QStringLiteral("Memokura.ini")); }
    QStringList copies() const { return store::conflictcopies::copiesBeside(iniPath()); }

    // The monitor that --no-restart still forks ends its child with itself.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // A polite end comes first because the monitor can pass it on to its child; a kill cannot
        // be caught, so it is kept for when the wait runs out.
        process.terminate();
        if (!process.waitForFinished(patience(30000))) {
            process.kill();
            process.waitForFinished(patience(5000));
        }
    }
    // Runs before the members are destroyed, so the process has ended before its home and folder
    // are removed. After an explicit stop it does nothing.
    ~Instance() { stop(); }
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The titles of the file at path, read as the program would, under the password.
QStringList titlesOf(const QString& path)
{
    // The store's functions take no path, so the file is chosen through shared state and reset
    // afterwards. Without a password record the list stays empty, which lets callers poll.
    store::setIniPath(path);
    QStringList titles;
    if (store::hasPasswordRecord())
        titles = memofile::liveTitles(Password);
    store::setIniPath(QString());
    return titles;
}

// Both instances are constructed before SetUp but start no process until the test does, so a
// skipped run leaves nothing to stop.
class SyncthingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        if (QStandardPaths::findExecutable(QStringLiteral("syncthing")).isEmpty())
            GTEST_SKIP() << "syncthing is not installed (scripts/install-deps test installs it)";
    }
    void TearDown() override
    {
        // Runs while the instances still exist, since their logs lie in homes that vanish with
        // them.
        if (HasFailure())
            for (const Instance* s : {&a, &b})
                std::printf("syncthing log:\n%s\n", qPrintable(s->log()));
    }
    Instance a, b;
};

TEST_F(SyncthingTest, ConflictCopyIsMergedByTheProgramAndReachesBothSides)
{
    a.generate();
    b.generate();
    a.configure(b);
    b.configure(a);
    ASSERT_FALSE(HasFatalFailure());

    // The program's folder is a's: its binary beside the file, which Syncthing ignores.
    Folder folder(a.folder.path(), a.folder.filePath(QStringLiteral("memokura")), a.iniPath(), {});
    QFile::copy(QStringLiteral(MEMOKURA_BINARY), folder.binary());
    QFile::setPermissions(folder.binary(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only a gets a file. The first sync thus runs one way, and both sides begin from the same
    // version.
    folder.writeIni(memofile::fileOf({{"共有", "両方にある"}}, Password) + memofile::locationOf(0, 0));

    // One first, then the other, which dials the one that listens.
    a.start();
    ASSERT_TRUE(waitFor([&] { return a.listening(); }, 30000)) << "a's REST API did not answer";
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.listening(); }, 30000)) << "b's REST API did not answer";
    ASSERT_TRUE(waitFor([&] { return a.connectedTo(b) && b.connectedTo(a); }, 60000)) << "never connected";
    // Equal bytes on both sides give the common starting point from which the two later changes
    // diverge.
    ASSERT_TRUE(waitFor([&] { return readFile(b.iniPath()) == folder.ini(); }, 60000))
        << "the file never reached b";

    // Each side changes the file while it cannot see the other's change.
    for (const Instance* s : {&a, &b})
        ASSERT_TRUE(s->pause(true));
    // A paused folder reports no state, so an empty string on both sides is the sign that the
    // pause has taken hold.
    ASSERT_TRUE(waitFor([&] { return a.folderState().isEmpty() && b.folderState().isEmpty(); }, 30000))
        << "the folder was not paused";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir data, state;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The trash lies under the data home, so this keeps the removed copy out of the user's own
    // trash and lets the last check find it.
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    Program program(folder, env);
    std::optional<XWindow> main = program.logIn(Password);
    ASSERT_TRUE(main) << "no main window";
    ASSERT_TRUE(Program::focus(*main));
    key(QStringLiteral("Insert"));
    const auto editor = program.waitForWindow(hasRole("frmEdit"));
    ASSERT_TRUE(editor) << "Insert did not open the editor";
    ASSERT_TRUE(Program::focus(*editor));
    typeSlowly(QStringLiteral("laptop"));
    key(QStringLiteral("Tab"));
    typeSlowly(QStringLiteral("from the window"));
    // The offset counts from the editor's top left corner: with the editor at (100, 50) the click
    // lands at (229, 290). A change to the editor's layout means changing it.
    click(editor->rect.topLeft() + QPoint(129, 240)); // its store button
    ASSERT_TRUE(program.waitUntilGone(editor->id));
    ASSERT_TRUE(waitFor([&] { return titlesOf(a.iniPath()).contains(QStringLiteral("laptop")); }));

    QTemporaryDir scratch;
    const QString incoming = scratch.filePath(QStringLiteral("desktop.json"));
    QFile json(incoming);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"([{"title": "desktop", "body": "from the tool"}])");
    json.close();
    QProcess tool;
    tool.start(
        QStringLiteral(MEMOKURA_TOOL), {"--file", b.iniPath(), "--password-stdin", "import", incoming});
    // The tool reads the password from standard input; closing the channel then gives it end of
    // file.
    tool.write("pw\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(patience(30000)));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();

    for (const Instance* s : {&a, &b})
        ASSERT_TRUE(s->pause(false));
    // Neither version descends from the other, so Syncthing keeps one under the file's name and
    // the other as a copy. The ignore patterns let copies sync too, so one reaches a whichever
    // side made it.
    ASSERT_TRUE(waitFor([&] { return !a.copies().isEmpty(); }, 60000)) << "no conflict copy beside the file";

    const auto box = program.waitForWindow(
        [&](const XWindow& w) { return w.role.isEmpty() && w.name == QStringLiteral("Memokura"); }, 30000);
    ASSERT_TRUE(box) << "the program did not ask about the copy";
    ASSERT_TRUE(Program::focus(*box));
    key(QStringLiteral("Return")); // 統合
    ASSERT_TRUE(program.waitUntilGone(box->id));

    const QStringList both = {QStringLiteral("共有"), QStringLiteral("desktop"), QStringLiteral("laptop")};
    // Both lists are sorted, so order does not matter, but count does: a merge that kept "共有"
    // twice would give four titles and fail.
    const auto hasBoth = [&](const Instance& s) {
        QStringList titles = titlesOf(s.iniPath());
        titles.sort();
        QStringList expected = both;
        expected.sort();
        return titles == expected;
    };
    EXPECT_TRUE(waitFor([&] { return hasBoth(a); }, 30000)) << qPrintable(titlesOf(a.iniPath()).join(','));
    // Equal titles alone are not enough here; equal bytes show that b holds the very file merged
    // on a.
    EXPECT_TRUE(waitFor([&] { return hasBoth(b) && readFile(b.iniPath()) == readFile(a.iniPath()); }, 60000))
        << "b: " << qPrintable(titlesOf(b.iniPath()).join(','));
    // The copy is removed on a's side, and that deletion has to travel to b as well.
    EXPECT_TRUE(waitFor([&] { return a.copies().isEmpty() && b.copies().isEmpty(); }, 60000))
        << qPrintable(a.copies().join(',') + " / " + b.copies().join(','));
    // A directory that does not exist counts as empty, so a trash that was never created fails
    // here too.
    EXPECT_FALSE(QDir(data.filePath(QStringLiteral("Trash/files"))).isEmpty())
        << "the copy is not in the trash";

    program.kill();
    b.stop();
    a.stop();
}

} // namespace
