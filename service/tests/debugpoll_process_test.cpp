// TalvinorSMSSvc --debug as its own process on a real pseudo-terminal: one
// receive poll at once, nothing else, and an exit code that says how the
// poll ended.
#include "programfolder.h"
#include "queuefiles.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("TalvinorSMSSvc");

class DebugPoll : public ::testing::Test {
protected:
    ProgramFolder folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        folder.writeServiceSettings({{S(u"port"), QString::number(freeTcpPort())}, {S(u"sms_check_interval"), S(u"60")}});
    }

    QByteArray log() const { return folder.readFile(S(u"TalvinorSMSSvc.log")); }
    QStringList files(const char *sub) const { return QDir(folder.filePath(QLatin1String(sub))).entryList(QDir::Files); }

    // A debug start that ends non-zero, with `reason` on standard error and
    // `logged` in the log.
    void ExpectFailure(const QByteArray &reason, const QByteArray &logged) const
    {
        const auto r = folder.run(Service, {S(u"--debug")}, 60000);
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(reason)) << r.err.constData();
        EXPECT_TRUE(log().contains(logged)) << log().constData();
    }
};

// A modem of the test's own on a pseudo-terminal linked as COM1: it answers
// the listing "ERROR" and every other command "OK".
class RefusingModem {
public:
    explicit RefusingModem(const QString &link)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        // Held open, so the line stays up until the service opens it.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        m_ready = QFile::link(QString::fromLocal8Bit(name), link);
        m_thread = std::thread([this] { Answer(); });
    }
    ~RefusingModem()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_slave);
        ::close(m_master);
    }

    bool isReady() const { return m_ready; }

private:
    void Answer()
    {
        QByteArray line;
        while (!m_stop) {
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0 || !(fd.revents & POLLIN))
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            line += QByteArray(buffer, n);
            qsizetype end;
            while ((end = line.indexOf('\r')) >= 0) {
                const QByteArray command = line.left(end).trimmed();
                line.remove(0, end + 1);
                if (command.isEmpty())
                    continue;
                const QByteArray answer = command.startsWith("AT+CMGL") ? "\r\nERROR\r\n" : "\r\nOK\r\n";
                [[maybe_unused]] const ssize_t written = ::write(m_master, answer.constData(), answer.size());
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(DebugPoll, ListsAndStoresAtOnceAndSendsAndDeliversNothing)
{
    SimulatedModem modem(folder);
    ASSERT_TRUE(modem.isReady());
    modem.deliver(S(u"+905551112233"), S(u"nobody Hello from a phone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.readFile(S(u"gsmsim.log")).contains("stored message"); }, 20000));

    // A message waiting to go out, one recorded as going out when the
    // service last ended, and one received before: all stay as they are.
    const QString unsent = folder.filePath(S(u"Unsent"));
    CreateQueueFile(unsent, UnsentFileContent(S(u"tester,05320000001,24/01/01 00:00:00,waiting")),
                    [] { return UnsentFileName(S(u"240101000000"), S(u"0001")); });
    CreateQueueFile(unsent, UnsentFileContent(S(u"tester,05320000002,24/01/01 00:00:00,going out")),
                    [] { return UnsentFileName(S(u"240101000000"), S(u"0002")); });
    const QStringList queued = files("Unsent");
    ASSERT_EQ(queued.size(), 2);
    const QByteArray goingOut = "1\r\ngoing-out 2024-01-01T00:00:00Z\r\n";
    {
        QFile tries(folder.filePath(S(u"Unsent/")) + queued[1] + S(u".tries"));
        ASSERT_TRUE(tries.open(QIODevice::WriteOnly));
        tries.write(goingOut);
    }
    CreateQueueFile(folder.filePath(S(u"Incoming")), IncomingFileContent(S(u"tester,+905550000000,24/01/01 00:00:00,earlier")),
                    [] { return IncomingFileName(S(u"240101000000")); });
    const QStringList incomingBefore = files("Incoming");

    const auto r = folder.run(Service, {S(u"--debug")}, 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("Debug poll: the listing ended with OK; 1 message(s) stored in Incoming")) << r.out.constData();
    EXPECT_TRUE(log().contains("Debug poll: the listing ended with OK; 1 message(s) stored in Incoming")) << log().constData();

    // The modem was asked once for its list and the message deleted from it
    // once stored; it was asked to send nothing.
    const QByteArray commands = folder.readFile(S(u"Commands.log"));
    EXPECT_EQ(commands.count("AT+CMGL=4"), 1) << commands.constData();
    EXPECT_TRUE(commands.contains("AT+CMGD=")) << commands.constData();
    EXPECT_FALSE(commands.contains("AT+CMGS")) << commands.constData();
    EXPECT_TRUE(modem.sentLog().isEmpty());

    const QStringList incomingAfter = files("Incoming");
    EXPECT_EQ(incomingAfter.size(), incomingBefore.size() + 1) << incomingAfter.join(u' ').toStdString();
    for (const QString &name : incomingBefore)
        EXPECT_TRUE(incomingAfter.contains(name)) << name.toStdString();
    EXPECT_EQ(files("Unsent"), (QStringList{queued[0], queued[1], queued[1] + S(u".tries")}));
    EXPECT_EQ(folder.readFile(S(u"Unsent/") + queued[1] + S(u".tries")), goingOut);
}

TEST_F(DebugPoll, APollThatFailsEndsNonZeroWithItsReason)
{
    // No final result: a modem that takes everything and answers nothing.
    {
        SimulatedModem modem(folder);
        ASSERT_TRUE(modem.isReady());
        ASSERT_TRUE(modem.fault(S(u"silent")));
        ExpectFailure("Debug poll failed: The modem gave the listing no final result within the silence wait\n",
                      "Debug poll failed: The modem gave the listing no final result within the silence wait\r\nProcedure: Action");
    }
    // An error answered to the listing.
    {
        QFile::remove(folder.filePath(S(u"COM1")));
        RefusingModem modem(folder.filePath(S(u"COM1")));
        ASSERT_TRUE(modem.isReady());
        ExpectFailure("Debug poll failed: The modem answered the listing with an error\n",
                      "Debug poll failed: The modem answered the listing with an error\r\nProcedure: Action");
    }
    // No modem at all: the link leads nowhere.
    {
        QFile::remove(folder.filePath(S(u"COM1")));
        ASSERT_TRUE(QFile::link(folder.filePath(S(u"COM1.nowhere")), folder.filePath(S(u"COM1"))));
        ExpectFailure("COM1", "COM1");
    }
}

} // namespace
