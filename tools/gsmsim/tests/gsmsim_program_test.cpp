// gsmsim as the modem library meets it: the program on its pseudo-terminal,
// opened through the COM1 link.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;

class Program {
public:
    // `clockScale` goes to the program as TALVINOR_CLOCK_SCALE; empty runs
    // it on real time.
    explicit Program(const QString &clockScale = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TALVINOR_CLOCK_SCALE"));
        if (!clockScale.isEmpty())
            env.insert(QStringLiteral("TALVINOR_CLOCK_SCALE"), clockScale);
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_err += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(GSMSIM_PROGRAM),
                        {QStringLiteral("--folder"), m_dir.path(), QStringLiteral("--sent-log"), filePath(QStringLiteral("sent.log"))});
    }
    ~Program()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(WaitMs))
            m_process.kill();
        m_process.waitForFinished();
    }

    bool Started()
    {
        return QTest::qWaitFor([this] { return m_err.contains("ready:"); }, WaitMs);
    }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString Link() const { return filePath(QStringLiteral("COM1")); }

    // Dropped into the spool folder; true once the program took it.
    bool Fault(const QString &line)
    {
        const QDir spool(filePath(QStringLiteral("gsmsim-spool")));
        const QString name = QStringLiteral("f%1.fault").arg(++m_faults);
        QFile file(spool.filePath(QLatin1Char('.') + name));
        if (!file.open(QIODevice::WriteOnly) || file.write(line.toUtf8()) < 0)
            return false;
        file.close();
        return QFile::rename(file.fileName(), spool.filePath(name))
            && QTest::qWaitFor([&] { return !spool.exists(name); }, WaitMs) && !spool.exists(name + QStringLiteral(".rejected"));
    }

    // The JSON lines of the messages the simulated network took.
    qsizetype SentCount() const
    {
        QFile log(filePath(QStringLiteral("sent.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
    }
    std::string Diagnostics() const { return m_err.toStdString(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_err;
    int m_faults = 0;
};

// The host's end of the line, opened raw as the modem library opens it.
class Host {
public:
    explicit Host(const QString &device)
        : m_fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)), m_error(errno)
    {
        termios tio{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Host()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Why it did not open.
    int Error() const { return m_error; }
    // The terminal went away under the open line.
    bool HungUp() const
    {
        return QTest::qWaitFor(
            [this] {
                pollfd p{m_fd, POLLIN, 0};
                return ::poll(&p, 1, 50) > 0 && (p.revents & POLLHUP);
            },
            WaitMs);
    }
    void Write(const QByteArray &bytes) const { ASSERT_EQ(::write(m_fd, bytes.constData(), bytes.size()), bytes.size()); }
    // What the modem says until it has said `end`, or `timeoutMs` ran out.
    QByteArray ReadUntil(const QByteArray &end, int timeoutMs = WaitMs) const
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (!(!end.isEmpty() && got.endsWith(end)) && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            char chunk[256];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0)
                got.append(chunk, n);
        }
        return got;
    }
    // All the modem says in `ms`.
    QByteArray ReadFor(int ms) const { return ReadUntil({}, ms); }

private:
    int m_fd;
    int m_error;
};

// 20 s on a clock running twenty times faster is one second: the answers
// of both the slow network and the busy modem come then, not 20 s later.
TEST(GsmSimProgram, FaultDelaysRunOnTheScaledClock)
{
    for (const char *fault : {"slow 20", "busy 20"}) {
        SCOPED_TRACE(fault);
        Program sim(QStringLiteral("0.05"));
        ASSERT_TRUE(sim.Started()) << sim.Diagnostics();
        ASSERT_TRUE(sim.Fault(QString::fromLatin1(fault))) << sim.Diagnostics();
        const Host host(sim.Link());
        ASSERT_TRUE(host.IsOpen());
        host.Write("AT+CMGS=22\r");
        ASSERT_TRUE(host.ReadUntil("> ").endsWith("> "));
        QElapsedTimer clock;
        clock.start();
        host.Write(SubmitPdu + '\x1A');
        const QByteArray answer = host.ReadUntil("OK\r\n");
        const qint64 elapsed = clock.elapsed();
        EXPECT_TRUE(answer.endsWith("\r\n+CMGS: 1\r\n\r\nOK\r\n")) << answer.constData();
        EXPECT_GE(elapsed, 900);
        EXPECT_LT(elapsed, 8000);
        EXPECT_EQ(sim.SentCount(), 1);
    }
}

// A USB modem re-enumerating: the old terminal hangs up, the link leads at
// once to a node that does not open (or to nothing), and only after the
// delay to the new terminal, where a restarted modem answers.
TEST(GsmSimProgram, ReplugLateOpensOnlyAfterTheDelay)
{
    struct Case {
        const char *fault;
        bool nodeExists;
        int openError;
    };
    for (const Case &c : {Case{"replug-late 8", true, ENXIO}, Case{"replug-late 8 missing", false, ENOENT}}) {
        SCOPED_TRACE(c.fault);
        Program sim(QStringLiteral("0.25"));
        ASSERT_TRUE(sim.Started()) << sim.Diagnostics();
        const Host old(sim.Link());
        ASSERT_TRUE(old.IsOpen());
        old.Write("AT\r");
        ASSERT_EQ(old.ReadUntil("OK\r\n"), QByteArray("AT\r\r\nOK\r\n"));

        ASSERT_TRUE(sim.Fault(QString::fromLatin1(c.fault))) << sim.Diagnostics();
        EXPECT_TRUE(old.HungUp());
        const QString arriving = QFileInfo(sim.Link()).symLinkTarget();
        EXPECT_TRUE(QFileInfo(arriving).fileName().startsWith(QStringLiteral("COM1.arriving-"))) << arriving.toStdString();
        EXPECT_EQ(QFileInfo::exists(sim.Link()), c.nodeExists);
        {
            const Host early(sim.Link());
            EXPECT_FALSE(early.IsOpen());
            EXPECT_EQ(early.Error(), c.openError);
        }

        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(sim.Link()).symLinkTarget().startsWith(QStringLiteral("/dev/pts/")); },
                                    WaitMs));
        EXPECT_FALSE(QFileInfo::exists(arriving));
        const Host fresh(sim.Link());
        ASSERT_TRUE(fresh.IsOpen());
        fresh.Write("AT\r");
        EXPECT_EQ(fresh.ReadUntil("OK\r\n"), QByteArray("AT\r\r\nOK\r\n"));
    }
}

// A new device knows nothing of the old one's work: a send in its PDU input
// and a slow network's answer on its way are lost with the old device (the
// message itself went out), and a stored echo setting holds again.
TEST(GsmSimProgram, DeviceChangeRestartsTheModem)
{
    for (const char *change : {"replug-late 0.1", "unplug"}) {
        SCOPED_TRACE(change);
        Program sim(QStringLiteral("0.25"));
        ASSERT_TRUE(sim.Started()) << sim.Diagnostics();
        ASSERT_TRUE(sim.Fault(QStringLiteral("slow 2")));
        {
            const Host old(sim.Link());
            ASSERT_TRUE(old.IsOpen());
            old.Write("ATE0\r");
            ASSERT_TRUE(old.ReadUntil("OK\r\n").endsWith("OK\r\n"));
            old.Write("AT+CMGS=22\r");
            ASSERT_TRUE(old.ReadUntil("> ").endsWith("> "));
            old.Write(SubmitPdu + '\x1A');
            ASSERT_TRUE(QTest::qWaitFor([&] { return sim.SentCount() == 1; }, WaitMs));
            old.Write("AT+CMGS=22\r");
            ASSERT_TRUE(old.ReadUntil("> ").endsWith("> "));
            ASSERT_TRUE(sim.Fault(QString::fromLatin1(change)));
        }
        if (QByteArrayView(change) == "unplug") {
            ASSERT_TRUE(sim.Fault(QStringLiteral("plug")));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(sim.Link()).symLinkTarget().startsWith(QStringLiteral("/dev/pts/")); },
                                    WaitMs));
        const Host fresh(sim.Link());
        ASSERT_TRUE(fresh.IsOpen());
        fresh.Write("AT\r");
        // Past the time the old answer was due.
        EXPECT_EQ(fresh.ReadFor(1000), QByteArray("AT\r\r\nOK\r\n"));
        EXPECT_EQ(sim.SentCount(), 1);
    }
}

} // namespace
