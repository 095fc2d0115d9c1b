/*
 * These tests run cmake --install on the client build folder and check what lands in the target
 * folder. The default install holds the service but none of the demo tools, and asking for the
 * demo component adds the tools. The client component holds only what a user's PC needs, with a
 * settings file aimed at the local host. Both the full program folder and a client-only folder are
 * started under a virtual X server by a script, whose printed report is checked for the window
 * title, the size and the exit code. A second client install must leave an edited settings file as
 * it was.
 */
#include "programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool InstallClient(const QString &prefix)
{
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(CLIENT_BUILD_DIR), QStringLiteral("--component"),
                                            QStringLiteral("client"), QStringLiteral("--prefix"), prefix});
    // True only when the install finishes within 120 s, exits normally and returns code 0.
    return install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
}

// Starts the installed client under a virtual X server, lets it show its
// window and closes it with its close button; what the script saw.
QString StartAndClose(const QString &folder)
{
    QProcess run;
    // The -a option lets xvfb-run pick a free display number, and -s passes the screen geometry of
    // 800x600 at 24 bits to the server; the script receives the folder to run.
    run.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                                           QStringLiteral(CLIENT_START_AND_CLOSE), folder});
    // After a timeout the process is killed and reaped, and the returned "timed out" fails every
    // check the caller makes on the report.
    if (!run.waitForFinished(90000)) {
        run.kill();
        run.waitForFinished();
        return QStringLiteral("timed out");
    }
    return QString::fromUtf8(run.readAllStandardOutput());
}

void ExpectAStartAndAClose(const QString &folder)
{
    // The client makes its store folder itself.
    ASSERT_TRUE(QDir(folder + QStringLiteral("/users")).removeRecursively());
    const QString seen = StartAndClose(folder);
    // The script prints lines of the form key=value; the title, the 302x464 window size and exit
    // code 0 must all appear.
    EXPECT_TRUE(seen.contains(QStringLiteral("name=Talvinor SMS İstemcisi"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("size=302x464"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("exit=0"))) << seen.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/users")).isDir());
    // A clean start and close leaves no log file in the folder.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/TalvinorSMSClient.log")))
        << QFile(folder + QStringLiteral("/TalvinorSMSClient.log")).fileName().toStdString();
}

} // namespace

TEST(Install, TheFullProgramFolderRunsTheClient)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("TalvinorSMSClient"))).isExecutable());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("TalvinorSMSSvc"))).isExecutable());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("sound/incoming_message.wav"))).isFile());
    ExpectAStartAndAClose(folder.path());
}

TEST(Install, AnOfficesFolderHoldsNoDemoToolsUnlessTheirComponentIsAsked)
{
    QTemporaryDir dir;
    const auto install = [&](const QStringList &component) {
        QProcess cmake;
        // The component arguments go between the build folder and --prefix; an empty list gives
        // the default install.
        cmake.start(QStringLiteral("cmake"), QStringList{QStringLiteral("--install"), QStringLiteral(CLIENT_BUILD_DIR)} + component
                                                 + QStringList{QStringLiteral("--prefix"), dir.path()});
        return cmake.waitForFinished(120000) && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    };
    const char *const tools[] = {"gsmsim", "talvinor-talk", "talvinor-adduser"};
    ASSERT_TRUE(install({}));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("TalvinorSMSSvc"))).isExecutable());
    for (const char *name : tools)
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(name)))) << name;

    // The demo install goes into the same folder, on top of the default one.
    ASSERT_TRUE(install({QStringLiteral("--component"), QStringLiteral("demo")}));
    for (const char *name : tools) {
        // Each runs from the folder, with the libraries beside it.
        QProcess tool;
        // Each tool must exit with code 0 on --help within 30 s; run from the install folder, this
        // also shows it finds its libraries there.
        tool.start(dir.filePath(QLatin1String(name)), {QStringLiteral("--help")});
        EXPECT_TRUE(tool.waitForFinished(30000)) << name;
        EXPECT_EQ(tool.exitCode(), 0) << name << tool.readAllStandardError().constData();
    }
}

TEST(Install, TheClientComponentIsAFolderForAUsersPC)
{
    QTemporaryDir dir;
    ASSERT_TRUE(InstallClient(dir.path()));
    for (const char *name : {"TalvinorSMSClient", "TalvinorSMSClient.ini", "libtextkit.so", "libsealkit.so", "lang/tr.ini", "lang/en.ini",
                             "sound/incoming_message.wav"})
        EXPECT_TRUE(QFileInfo(dir.filePath(QLatin1String(name))).isFile()) << name;
    for (const char *name : {"users", "sound"})
        EXPECT_TRUE(QFileInfo(dir.filePath(QLatin1String(name))).isDir()) << name;
    // Nothing that belongs to the service or the simulator is installed on a user's PC.
    for (const char *name : {"TalvinorSMSSvc", "TalvinorSMSSvc.ini", "db", "Unsent", "gsmsim"})
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(name)))) << name;
    QFile settings(dir.filePath(QStringLiteral("TalvinorSMSClient.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray shipped = settings.readAll();
    EXPECT_TRUE(shipped.contains("ServerIP=127.0.0.1")) << shipped.toStdString();
    // The shipped settings point the client at the local host on port 16395.
    EXPECT_TRUE(shipped.contains("ServerPort=16395")) << shipped.toStdString();
    ExpectAStartAndAClose(dir.path());
}

TEST(Install, InstallingAgainKeepsAnEditedSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(InstallClient(dir.path()));
    const QByteArray edited = "[SMSClient]\nServerIP=gateway.office\nServerPort=17000\nLanguage=en\n";
    {
        QFile settings(dir.filePath(QStringLiteral("TalvinorSMSClient.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(edited);
    }
    // The second install goes over the edited file, which must then be byte-for-byte the same as
    // what was written.
    ASSERT_TRUE(InstallClient(dir.path()));
    QFile settings(dir.filePath(QStringLiteral("TalvinorSMSClient.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), edited);
}
