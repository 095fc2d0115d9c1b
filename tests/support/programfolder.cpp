/*
 * Builds a throwaway program folder with the project's own cmake install, and runs the installed
 * programs in it as child processes whose unit folder points inside the folder and which have no
 * NOTIFY_SOCKET. ServiceOnModem writes the settings with a random port, starts gsmsim and waits
 * for its "ready:" line, then starts the service and polls the port until it accepts connections.
 * stop sends SIGTERM to the service, then destroys the modem. Tests talk to the modem through
 * files dropped into its spool folder and read what it sent from its sent log of JSON lines;
 * modem() needs a start that created the modem and no stop since.
 */
#include "programfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <memory>
#include <random>

ProgramFolder::ProgramFolder()
{
    // If the temporary folder could not be made, m_valid is false and the loop below installs
    // nothing; each later install also runs only while every earlier one succeeded.
    m_valid = m_dir.isValid();
    // The programs, then the simulated modem and the other tools the tests
    // drive them with.
    for (const QStringList &component : {QStringList(), QStringList{QStringLiteral("--component"), QStringLiteral("demo")}}) {
        if (!m_valid)
            break;
        QProcess install;
        install.start(QStringLiteral("cmake"), QStringList{QStringLiteral("--install"), QStringLiteral(TALVINOR_BUILD_DIR)} + component
                                                   + QStringList{QStringLiteral("--prefix"), m_dir.path()});
        m_valid = install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
        if (!m_valid)
            qWarning("install into %s failed: %s", qPrintable(m_dir.path()), install.readAllStandardError().constData());
    }
}

void ProgramFolder::writeServiceSettings(const QMap<QString, QString> &values) const
{
    // The settings file sits in the folder root, where the service runs with the folder as its
    // working directory.
    QFile f(filePath(QStringLiteral("TalvinorSMSSvc.ini")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(f.fileName()));
    // QMap walks its keys in sorted order, so {"port":"20123"} becomes "[Service
    // Settings]\nport=20123\n"; keys and values are written as Latin-1.
    QByteArray text = "[Service Settings]\n";
    for (auto it = values.begin(); it != values.end(); ++it)
        text += it.key().toLatin1() + '=' + it.value().toLatin1() + '\n';
    f.write(text);
}

QByteArray ProgramFolder::readFile(const QString &name) const
{
    QFile f(filePath(name));
    // A missing or unreadable file gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcess *ProgramFolder::newProcess(const QString &program, const QStringList &arguments) const
{
    // The caller owns the returned process; run and StartService wrap it in a unique_ptr.
    auto *process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVINOR_UNIT_DIR"), unitFolder());
    // Without this, a test run under systemd would pass its notify socket on to the child, which
    // could report readiness to that manager.
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(path());
    // The program is taken from the folder itself, not looked up on PATH.
    process->setProgram(filePath(program));
    process->setArguments(arguments);
    return process;
}

ProgramFolder::Result ProgramFolder::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    std::unique_ptr<QProcess> process(newProcess(program, arguments));
    process->start();
    // Closing standard input makes a program that reads it see end of file instead of waiting.
    process->closeWriteChannel();
    Result r;
    r.finished = process->waitForFinished(timeoutMs);
    if (!r.finished) {
        // The process is killed and reaped before the object is destroyed; exitCode and output
        // then come from the killed process, and finished stays false.
        process->kill();
        process->waitForFinished();
    }
    r.exitCode = process->exitCode();
    r.out = process->readAllStandardOutput();
    r.err = process->readAllStandardError();
    return r;
}

namespace {

std::unique_ptr<QProcess> StartService(const ProgramFolder &folder, quint16 port)
{
    std::unique_ptr<QProcess> service(folder.newProcess(QStringLiteral("TalvinorSMSSvc"), {}));
    // Output nobody reads would fill a pipe, so stdout is discarded and stderr kept in a file.
    service->setStandardOutputFile(QProcess::nullDevice());
    service->setStandardErrorFile(folder.filePath(QStringLiteral("service-stderr.log")));
    service->start();
    // Passing the process ends the wait as soon as the service exits, instead of after the full 20
    // s.
    if (waitUntilListening(port, 20000, service.get()))
        return service;
    qWarning("the service does not listen on port %u: %s", port, folder.readFile(QStringLiteral("TalvinorSMSSvc.log")).constData());
    return nullptr;
}

bool StopService(QProcess &service)
{
    // SIGTERM; success needs a normal exit with code 0 within 30 s.
    service.terminate();
    return service.waitForFinished(30000) && service.exitStatus() == QProcess::NormalExit && service.exitCode() == 0;
}

} // namespace

// A port below the range the kernel hands out to outgoing connections
// (32768 and up on Linux): a port from that range, found free here, could be
// taken by another test's client before the service binds it.
quint16 freeTcpPort()
{
    // Seeded once per test program; each call picks uniformly from 20000 to 32000 inclusive.
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (;;) {
        QTcpServer probe;
        const auto port = static_cast<quint16>(pick(random));
        // The probe closes when it goes out of scope, so the port is only known to have been free
        // at this moment; the loop retries until some port binds.
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
}

bool waitUntilListening(quint16 port, int timeoutMs, const QProcess *process)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // Each attempt waits at most 200 ms. The deadline is checked only after a failed attempt,
        // so a wait can run somewhat past timeoutMs.
        if (probe.waitForConnected(200))
            return true;
        if (deadline.hasExpired() || (process && process->state() == QProcess::NotRunning))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

bool ServiceOnModem::start(QMap<QString, QString> settings)
{
    m_port = freeTcpPort();
    // insert replaces any "port" the caller passed, so the port in the file always matches m_port.
    settings.insert(QStringLiteral("port"), QString::number(m_port));
    m_folder.writeServiceSettings(settings);
    m_modem = std::make_unique<SimulatedModem>(m_folder);
    // The service is started only after the modem reports ready; on failure m_modem stays set and
    // stop still destroys it.
    if (!m_modem->isReady())
        return false;
    m_service = StartService(m_folder, m_port);
    return m_service != nullptr;
}

bool ServiceOnModem::stop()
{
    // With no service the result is true; otherwise it is StopService's verdict.
    const bool stopped = !m_service || StopService(*m_service);
    // Teardown runs in the reverse order of start: the service goes first, then the modem.
    m_service.reset();
    m_modem.reset();
    return stopped;
}

SimulatedModem::SimulatedModem(const ProgramFolder &folder) : m_folder(folder)
{
    m_process.reset(folder.newProcess(QStringLiteral("gsmsim"),
                                      {QStringLiteral("--folder"), folder.path(), QStringLiteral("--sent-log"),
                                       folder.filePath(QStringLiteral("gsmsim-sent.log"))}));
    // Its trace goes to a file: a pipe nobody reads would stall it.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(folder.filePath(QStringLiteral("gsmsim.log")));
    m_process->start();
    QDeadlineTimer deadline(20000);
    // m_ready is set inside the condition, so it holds the result of the last read; the loop polls
    // every 20 ms and also ends when gsmsim exits.
    while (!(m_ready = folder.readFile(QStringLiteral("gsmsim.log")).contains("ready:")) && !deadline.hasExpired()
           && m_process->state() != QProcess::NotRunning)
        QThread::msleep(20);
    if (!m_ready)
        qWarning("gsmsim did not start: %s", folder.readFile(QStringLiteral("gsmsim.log")).constData());
}

SimulatedModem::~SimulatedModem()
{
    // SIGTERM first, SIGKILL only after 10 s, then a wait with no limit.
    m_process->terminate();
    if (!m_process->waitForFinished(10000))
        m_process->kill();
    m_process->waitForFinished();
}

namespace {

// Written under a hidden name and renamed, so the modem never reads it
// half-written; returns the name it has in the spool folder.
QString dropIntoSpool(const ProgramFolder &folder, const QString &suffix, const QByteArray &content)
{
    // Shared by every modem in the test program, so names never repeat within a run: the first
    // file is msg1.sms, then msg2.fault, and so on.
    static int serial = 0;
    const QDir spool(folder.filePath(QStringLiteral("gsmsim-spool")));
    const QString name = QStringLiteral("msg%1.%2").arg(++serial).arg(suffix);
    QFile f(spool.filePath(QLatin1Char('.') + name));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write into the modem's spool folder %s", qPrintable(spool.path()));
    f.write(content);
    f.close();
    QFile::rename(f.fileName(), spool.filePath(name));
    return spool.filePath(name);
}

} // namespace

void SimulatedModem::deliver(const QString &sender, const QString &text) const
{
    // The file holds the sender, a newline, then the text, for example "+4712345\nhello".
    dropIntoSpool(m_folder, QStringLiteral("sms"), sender.toUtf8() + '\n' + text.toUtf8());
}

bool SimulatedModem::fault(const QString &line, int timeoutMs) const
{
    const QString path = dropIntoSpool(m_folder, QStringLiteral("fault"), line.toUtf8());
    QDeadlineTimer deadline(timeoutMs);
    while (QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    // True only when the file was taken within the time and no "<name>.rejected" appeared beside
    // it; a timeout gives false.
    return !QFile::exists(path) && !QFile::exists(path + QStringLiteral(".rejected"));
}

QByteArray SimulatedModem::sentLog() const
{
    return m_folder.readFile(QStringLiteral("gsmsim-sent.log"));
}

QList<QJsonObject> SimulatedModem::sentMessages() const
{
    QList<QJsonObject> messages;
    // The empty piece after the last newline is skipped; a line that is not valid JSON gives an
    // empty object.
    for (const QByteArray &line : sentLog().split('\n')) {
        if (!line.isEmpty())
            messages << QJsonDocument::fromJson(line).object();
    }
    return messages;
}

QMap<QString, int> SimulatedModem::sentTexts() const
{
    QMap<QString, int> counts;
    // A message without "text" is counted under the empty string.
    for (const QJsonObject &message : sentMessages())
        ++counts[message[QStringLiteral("text")].toString()];
    return counts;
}

bool SimulatedModem::waitForSent(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // Counts newlines, not parsed messages; a count of 0 succeeds at once. Events are processed
    // between reads so that the test's own objects keep working.
    while (sentLog().count('\n') < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}
