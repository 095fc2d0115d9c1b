// The service program run as its own process from an installed program
// folder: command line, start-up, start failures, interactive mode, stop.
#include "programfolder.h"

#include "platform/instancelock.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Name of the program run in these tests; the log, settings and lock files share it as their base
// name.
const QString Service = QStringLiteral("TalvinorSMSSvc");

// Each test gets a fresh installed program folder. startModem keeps a simulated modem alive in the
// fixture for the whole test.
class ServiceFrame : public ::testing::Test {
protected:
    ProgramFolder folder;
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QByteArray log() const { return folder.readFile(QStringLiteral("TalvinorSMSSvc.log")); }
    // Writes a currently free TCP port and a 60 s check interval into the service settings, so a
    // started service does not clash with another listener.
    void useFreePort() const
    {
        folder.writeServiceSettings({{QStringLiteral("port"), QString::number(freeTcpPort())},
                                     {QStringLiteral("sms_check_interval"), QStringLiteral("60")}});
    }
    QString unitFile() const { return QDir(folder.unitFolder()).filePath(QStringLiteral("TalvinorSMSService.service")); }
    // The modem must report ready before the service is started against it.
    void startModem()
    {
        modem = std::make_unique<SimulatedModem>(folder);
        ASSERT_TRUE(modem->isReady());
    }
    std::unique_ptr<SimulatedModem> modem;
};

// Appends stdout to `seen` until `text` appears. The timeout applies to each wait for new output,
// not to the whole search. Text already in `seen` returns true at once, so callers clear `seen` to
// wait for a repeat.
bool waitFor(QProcess &p, const QByteArray &text, QByteArray &seen, int timeoutMs = 20000)
{
    while (!seen.contains(text)) {
        if (!p.waitForReadyRead(timeoutMs))
            return false;
        seen += p.readAllStandardOutput();
    }
    return true;
}

} // namespace

TEST_F(ServiceFrame, ShippedSettingsHoldTheThreeDefaults)
{
    const QByteArray ini = folder.readFile(QStringLiteral("TalvinorSMSSvc.ini"));
    // The settings file must begin with the section header.
    EXPECT_TRUE(ini.startsWith("[Service Settings]\n"));
    for (const char *line : {"port=16395\n", "sms_check_interval=60\n", "allowed_time_interval=00:00,23:59\n"})
        EXPECT_TRUE(ini.contains(line)) << line;
    // The modem settings file must match these bytes exactly.
    EXPECT_EQ(folder.readFile(QStringLiteral("VorbexDll.ini")), QByteArray("[VorbexDll]\nDebug=0\ncom_port=1\nGSMServiceNumber=\n"));
    for (const char *sub : {"Unsent", "Sent", "Incoming", "Backup", "db", "lang"})
        EXPECT_TRUE(QDir(folder.filePath(QString::fromLatin1(sub))).exists()) << sub;
}

TEST_F(ServiceFrame, BlanksOnlyAreAnInvalidArgument)
{
    const auto r = folder.run(Service, {QStringLiteral("   ")});
    ASSERT_TRUE(r.finished);
    EXPECT_NE(r.exitCode, 0);
    // The error is logged under Service_Load and also written to stderr.
    EXPECT_TRUE(log().contains("Invalid command-line argument\r\nProcedure: Service_Load")) << log().constData();
    EXPECT_TRUE(r.err.contains("Invalid command-line argument"));
}

namespace {

// Every switch the program takes, each on a line of its own.
void ExpectUsage(const QByteArray &text)
{
    // Each switch must start exactly one line and be followed by a blank. For example, "--install
    // " does not match the "--silentinstall" line.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    for (const char *option : {"--interactive", "--debug", "--install", "--silentinstall", "--remove", "--silentremove", "--help"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.startsWith(option + QByteArray(" ")); }), 1)
            << option << " in " << text.constData();
}

} // namespace

TEST_F(ServiceFrame, UnknownSwitchIsAnInvalidArgument)
{
    const auto r = folder.run(Service, {QStringLiteral("--start")});
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(log().contains("Invalid command-line argument\r\nProcedure: Service_Load"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.startsWith("Invalid command-line argument\n")) << r.err.constData();
    // Skips the error line, so only the usage text is checked.
    ExpectUsage(r.err.mid(r.err.indexOf('\n')));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(ServiceFrame, HelpListsTheSwitchesEvenWhileTheServiceRuns)
{
    // Holding the lock makes the program see a copy already running.
    platform::InstanceLock running(folder.filePath(QStringLiteral("TalvinorSMSSvc.lock")));
    ASSERT_TRUE(running.tryLock());
    // The second argument shows that surrounding blanks and letter case are ignored.
    for (const QString &argument : {QStringLiteral("--help"), QStringLiteral(" --HELP  ")}) {
        const auto r = folder.run(Service, {argument});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(argument);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
        ExpectUsage(r.out);
    }
    // Help creates no log file at all.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("TalvinorSMSSvc.log"))));
}

TEST_F(ServiceFrame, InstallAndRemoveWithTheirMessages)
{
    // The steps share one folder and run in order. The second --remove fails because the unit is
    // already gone, and a silent remove prints nothing even when there is no unit.
    struct Step { QString argument; bool unitAfter; const char *out; const char *err; } steps[] = {
        {QStringLiteral("  --INSTALL "), true, "Service installed successfully", ""},
        {QStringLiteral("--remove"), false, "Service removed successfully", ""},
        {QStringLiteral("--remove"), false, "", "Service failed to remove"},
        {QStringLiteral("--silentinstall"), true, "", ""},
        {QStringLiteral("--SilentRemove"), false, "", ""},
        {QStringLiteral("--silentremove"), false, "", ""},
    };
    for (const Step &s : steps) {
        const auto r = folder.run(Service, {s.argument});
        ASSERT_TRUE(r.finished) << qPrintable(s.argument);
        EXPECT_EQ(QFile::exists(unitFile()), s.unitAfter) << qPrintable(s.argument);
        EXPECT_EQ(r.out.trimmed(), QByteArray(s.out)) << qPrintable(s.argument);
        EXPECT_EQ(r.err.trimmed(), QByteArray(s.err)) << qPrintable(s.argument);
    }
}

TEST_F(ServiceFrame, InstalledUnitRunsTheProgramWithoutSwitches)
{
    ASSERT_TRUE(folder.run(Service, {QStringLiteral("--install")}).finished);
    QFile unit(unitFile());
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QByteArray text = unit.readAll();
    // The unit starts the program from the folder with no switch, so service mode is the default.
    EXPECT_TRUE(text.contains("ExecStart=" + folder.filePath(Service).toUtf8() + "\n")) << text.constData();
    // Type=notify makes systemd wait for the program's READY=1, as the last test checks.
    EXPECT_TRUE(text.contains("Type=notify\n"));
    // Room for a stop that waits for the modem's answer to a send.
    EXPECT_TRUE(text.contains("\nTimeoutStopSec=150\n")) << text.constData();
}

TEST_F(ServiceFrame, SecondCopyEndsWhateverItsSwitch)
{
    platform::InstanceLock running(folder.filePath(QStringLiteral("TalvinorSMSSvc.lock")));
    ASSERT_TRUE(running.tryLock());
    // --debug, --install and no switch all stop at the lock, and --install creates no unit.
    for (const QString &argument : {QStringLiteral("--debug"), QStringLiteral("--install"), QString()}) {
        const auto r = folder.run(Service, argument.isEmpty() ? QStringList() : QStringList{argument});
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(QFile::exists(unitFile()));
    }
    // One "already running" entry is logged for each of the three runs.
    EXPECT_EQ(log().count("Service already running.\r\nProcedure: Service_Load"), 3) << log().constData();
}

TEST_F(ServiceFrame, DebugStartWritesTheStartUpEntry)
{
    useFreePort();
    startModem();
    const auto r = folder.run(Service, {QStringLiteral("--debug")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The start-up entry is written only when the start succeeds; it gives the version and the
    // settings file path.
    const QByteArray expected = "Service attempted to start with the following settings:\r\nVersion:1.0.0\r\nINI File: "
        + folder.filePath(QStringLiteral("TalvinorSMSSvc.ini")).toUtf8();
    EXPECT_TRUE(log().contains(expected)) << log().constData();
}

TEST_F(ServiceFrame, StartFailuresAreLoggedUnderServiceStart)
{
    struct Case { const char *name; std::function<void()> prepare; QByteArray expected; };
    // A listener on a free port keeps that port taken for the "port in use" case.
    QTcpServer occupied;
    ASSERT_TRUE(occupied.listen(QHostAddress::Any, 0));
    const QString ini = folder.filePath(QStringLiteral("TalvinorSMSSvc.ini"));
    const QString phonebook = folder.filePath(QStringLiteral("db/phonebook.db"));
    const auto writeFile = [&](const QString &name, const QByteArray &text) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    startModem();
    // The cases run in order on one folder, and each one's changes stay for the next. The modem
    // case also restores a free port. com_port=99 shows up as "/dev/ttyS98" in the log.
    const Case cases[] = {
        {"missing settings", [&] { QFile::remove(ini); }, "INI file not found: " + ini.toUtf8() + "\r\nProcedure: Service_Start"},
        {"port in use", [&] { folder.writeServiceSettings({{QStringLiteral("port"), QString::number(occupied.serverPort())}}); },
         "Procedure: Service_Start"},
        {"port not a number", [&] { folder.writeServiceSettings({{QStringLiteral("port"), QStringLiteral("http")}}); },
         "Type mismatch: \"http\"\r\nProcedure: Service_Start"},
        {"modem device missing", [&] {
             useFreePort();
             writeFile(QStringLiteral("VorbexDll.ini"), "[VorbexDll]\ncom_port=99\n");
         }, "/dev/ttyS98"},
        {"phone book missing", [&] {
             // Removes the com_port=99 file written for the previous case before hiding the phone
             // book.
             QFile::remove(folder.filePath(QStringLiteral("VorbexDll.ini")));
             QFile::rename(phonebook, phonebook + QStringLiteral(".away"));
         }, phonebook.toUtf8()},
    };
    for (const Case &c : cases) {
        // The log is removed before each case, so its checks see only that run.
        QFile::remove(folder.filePath(QStringLiteral("TalvinorSMSSvc.log")));
        c.prepare();
        const auto r = folder.run(Service, {QStringLiteral("--debug")});
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_TRUE(log().contains(c.expected)) << c.name << ": " << log().constData();
        EXPECT_TRUE(log().contains("\r\nProcedure: Service_Start")) << c.name;
        // A failed start never writes the start-up entry.
        EXPECT_FALSE(log().contains("Service attempted to start")) << c.name;
    }
}

// A failure that is not one of the system's own errors (here the platform
// refusing an unknown code page) still ends the start as a logged failure,
// not as a crash.
TEST_F(ServiceFrame, AnyStartFailureIsLoggedAndEndsTheProgramNormally)
{
    useFreePort();
    // Runs once with --debug and once in service mode; both must end the same way.
    for (const QString &argument : {QStringLiteral("--debug"), QString()}) {
        QFile::remove(folder.filePath(QStringLiteral("TalvinorSMSSvc.log")));
        std::unique_ptr<QProcess> p(folder.newProcess(Service, argument.isEmpty() ? QStringList() : QStringList{argument}));
        QProcessEnvironment env = p->processEnvironment();
        // An unknown code page makes the start fail before anything else.
        env.insert(QStringLiteral("TALVINOR_CODEPAGE"), QStringLiteral("NO-SUCH-PAGE"));
        p->setProcessEnvironment(env);
        p->start();
        ASSERT_TRUE(p->waitForFinished(20000)) << qPrintable(argument);
        // A normal exit with code 1 and a log entry under Service_Start, not a crash.
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << qPrintable(argument);
        EXPECT_EQ(p->exitCode(), 1) << qPrintable(argument);
        EXPECT_TRUE(log().contains("Unknown code page in TALVINOR_CODEPAGE: NO-SUCH-PAGE\r\nProcedure: Service_Start"))
            << qPrintable(argument) << ": " << log().constData();
    }
}

TEST_F(ServiceFrame, InteractiveModeRunsEachEnterAndEndsWithItsInput)
{
    useFreePort();
    startModem();
    std::unique_ptr<QProcess> p(folder.newProcess(Service, {QStringLiteral("--interactive")}));
    p->start();
    QByteArray seen;
    ASSERT_TRUE(waitFor(*p, "Service is running in interactive mode. Use this mode only for debug purpose.", seen));
    // Each Enter runs one pass, ending with "Process completed.".
    p->write("\n");
    ASSERT_TRUE(waitFor(*p, "Process completed.", seen));
    p->write("\n");
    // `seen` already holds the first "Process completed.", so it is cleared to wait for the second
    // pass.
    seen.clear();
    ASSERT_TRUE(waitFor(*p, "Process completed.", seen));
    // Closing stdin ends interactive mode with exit code 0.
    p->closeWriteChannel();
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(ServiceFrame, ServiceModeTellsSystemdAndStopsOnSigterm)
{
    const quint16 port = freeTcpPort();
    folder.writeServiceSettings({{QStringLiteral("port"), QString::number(port)}});
    startModem();
    // systemd's notification socket, played by the test.
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = folder.filePath(QStringLiteral("notify.sock")).toUtf8();
    // The path plus its terminating zero must fit in sun_path. The address is zeroed, so the copy
    // leaves that zero in place.
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    std::unique_ptr<QProcess> p(folder.newProcess(Service, {}));
    QProcessEnvironment env = p->processEnvironment();
    // NOTIFY_SOCKET tells the service where to send its readiness message.
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromUtf8(socketPath));
    p->setProcessEnvironment(env);
    p->start();
    ASSERT_TRUE(p->waitForStarted());

    // A 20 s receive timeout keeps recv from blocking forever. On timeout n is not positive and
    // the assertion fails.
    timeval timeout{20, 0};
    ::setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // At most 255 bytes are read into a zeroed buffer, so the message stays NUL-terminated for the
    // string comparison.
    char message[256] = {};
    const ssize_t n = ::recv(notify, message, sizeof message - 1, 0);
    ::close(notify);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(message, "READY=1");

    QTcpSocket client;
    // After READY=1 the service must already accept connections on its port.
    client.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(client.waitForConnected(5000));

    // terminate() sends SIGTERM, which the service must answer with a normal exit and code 0.
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // An idle service writes nothing after its stop signal: the start-up
    // entry stays the last.
    const QByteArray startUp = "INI File: " + folder.filePath(QStringLiteral("TalvinorSMSSvc.ini")).toUtf8();
    EXPECT_TRUE(log().trimmed().endsWith(startUp)) << log().constData();
}
