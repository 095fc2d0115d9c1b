// The installed service against the simulated modem on a real
// pseudo-terminal, with answers that come late, a modem that resets during
// a send, echo off, and the service stopped or killed while a send waits
// for its answer: what the modem took, what moved to Sent, and what the log
// says of it. Both run on a clock ten times faster.
#include "programfolder.h"
#include "queuefiles.h"
#include "text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr double ClockScale = 0.1;
constexpr int Messages = 3;
constexpr int RunTimeoutMs = 150000;

// Seconds on the programs' clock, in real milliseconds.
int scaledMs(double seconds)
{
    return static_cast<int>(seconds * 1000 * ClockScale);
}

enum class Interrupt { None, Term, Kill, KillBeforeOk };

struct Case {
    const char *name;
    QStringList faults;
    Interrupt interrupt = Interrupt::None;
    // The modem may have taken one message twice (it answered other
    // commands while a send was out, or the service died between its
    // "+CMGS" and "OK"): the log must name that one.
    bool oneMoreCopyAllowed = false;
    // A try left without an answer, which the log says may have gone out.
    bool unansweredTry = false;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ModemAnswers : public ::testing::TestWithParam<Case> {
protected:
    ProgramFolder folder;
    std::unique_ptr<SimulatedModem> sim;
    std::unique_ptr<QProcess> service;
    quint16 port = 0;

    void SetUp() override
    {
        // The service and the simulated modem read it from their environment.
        qputenv("TALVINOR_CLOCK_SCALE", QByteArray::number(ClockScale));
        ASSERT_TRUE(folder.isValid());
        port = freeTcpPort();
        folder.writeServiceSettings({{S(u"port"), QString::number(port)},
                                     {S(u"sms_check_interval"), S(u"60")},
                                     {S(u"allowed_time_interval"), S(u"00:00,23:59")}});
        sim = std::make_unique<SimulatedModem>(folder);
        ASSERT_TRUE(sim->isReady());
        for (int n = 1; n <= Messages; ++n)
            CreateQueueFile(folder.filePath(S(u"Unsent")),
                            UnsentFileContent(QStringLiteral("tester,0532000000%1,24/01/01 00:00:00,message %1").arg(n)),
                            [n] { return UnsentFileName(S(u"240101000000"), QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'))); });
    }

    void TearDown() override
    {
        if (service && service->state() != QProcess::NotRunning) {
            service->kill();
            service->waitForFinished();
        }
    }

    void startService()
    {
        service.reset(folder.newProcess(S(u"TalvinorSMSSvc"), {}));
        service->setStandardOutputFile(folder.filePath(S(u"service.out")), QIODevice::Append);
        service->setStandardErrorFile(folder.filePath(S(u"service.err")), QIODevice::Append);
        service->start();
        ASSERT_TRUE(service->waitForStarted());
        ASSERT_TRUE(waitUntilListening(port, 30000, service.get()));
    }

    QStringList files(const char16_t *sub) const { return ListQueueFiles(folder.filePath(S(sub))); }

    // Every line of the service log, across its rotations.
    QString serviceLog() const
    {
        QString text;
        const QDir dir(folder.path());
        for (const QString &name : dir.entryList({S(u"TalvinorSMSSvc*.log")}, QDir::Files, QDir::Time | QDir::Reversed))
            text += QString::fromUtf8(folder.readFile(name));
        return text;
    }

    std::string diagnostics() const
    {
        return (S(u"sent: ") + QString::fromUtf8(sim->sentLog()) + S(u"\nservice log:\n") + serviceLog()
                + S(u"\nservice.err:\n") + QString::fromUtf8(folder.readFile(S(u"service.err"))) + S(u"\nmodem:\n")
                + QString::fromUtf8(folder.readFile(S(u"gsmsim.log")).right(4000)))
            .toStdString();
    }

    void interrupt(Interrupt how)
    {
        if (how == Interrupt::KillBeforeOk) {
            // The modem has taken the message and answered "+CMGS", and
            // holds its "OK".
            ASSERT_TRUE(sim->waitForSent(1, RunTimeoutMs)) << diagnostics();
            QTest::qWait(scaledMs(1));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return folder.readFile(S(u"Commands.log")).contains("AT+CMGS="); }, RunTimeoutMs))
                << diagnostics();
            QTest::qWait(scaledMs(5));
        }
        if (how == Interrupt::Term) {
            service->terminate();
            // The stop waits for the send's answer.
            ASSERT_TRUE(service->waitForFinished(RunTimeoutMs)) << diagnostics();
            EXPECT_EQ(service->exitCode(), 0) << diagnostics();
            EXPECT_EQ(files(u"Sent").size(), 1) << diagnostics();
        } else {
            service->kill();
            ASSERT_TRUE(service->waitForFinished(30000));
        }
        QTest::qWait(scaledMs(2));
        startService();
        if (how == Interrupt::KillBeforeOk) {
            QTest::qWait(scaledMs(2));
            ASSERT_TRUE(sim->fault(S(u"release"))) << diagnostics();
        }
    }
};

// Each message is taken by the modem exactly once and ends in Sent, and no
// log line says a message went out, or was not sent, unless it was so.
TEST_P(ModemAnswers, EachMessageGoesOutOnceAndTheLogSaysNoMore)
{
    const Case &c = GetParam();
    for (const QString &fault : c.faults)
        ASSERT_TRUE(sim->fault(fault)) << fault.toStdString();
    startService();
    if (c.interrupt != Interrupt::None)
        interrupt(c.interrupt);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return files(u"Sent").size() == Messages; }, RunTimeoutMs)) << diagnostics();
    service->terminate();
    ASSERT_TRUE(service->waitForFinished(RunTimeoutMs));
    EXPECT_EQ(files(u"Unsent"), QStringList()) << diagnostics();

    const QMap<QString, int> sent = sim->sentTexts();
    const QString log = serviceLog();
    int extra = 0;
    for (int n = 1; n <= Messages; ++n) {
        const int times = sent.value(QStringLiteral("tester:message %1").arg(n));
        const QString name = UnsentFileName(S(u"240101000000"), QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')));
        EXPECT_GE(times, 1) << n << diagnostics();
        if (times > 1) {
            ++extra;
            EXPECT_TRUE(log.contains(name + S(u" may have gone out"))) << name.toStdString() << diagnostics();
        }
    }
    EXPECT_LE(extra, c.oneMoreCopyAllowed ? 1 : 0) << diagnostics();
    EXPECT_FALSE(log.contains(S(u"was not sent"))) << diagnostics();
    EXPECT_EQ(log.contains(S(u"may have gone out")), c.unansweredTry || extra > 0) << diagnostics();
    if (!c.oneMoreCopyAllowed) {
        EXPECT_FALSE(log.contains(S(u"reported as dropped"))) << diagnostics();
    }
}

QByteArray firstTries(const ProgramFolder &folder)
{
    return folder.readFile(S(u"Unsent/") + UnsentFileName(S(u"240101000000"), S(u"0001")) + S(u".tries"));
}

// A stop waits for the answer of the send under way, and a second stop
// signal ends the service at once; the send stays recorded as going out,
// and the next start takes the modem's late answer as that send's.
TEST_F(ModemAnswers, SecondStopSignalEndsAtOnce)
{
    ASSERT_TRUE(sim->fault(S(u"busy 60")));
    startService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.readFile(S(u"Commands.log")).contains("AT+CMGS="); }, RunTimeoutMs));
    QTest::qWait(scaledMs(5));
    service->terminate();
    EXPECT_FALSE(service->waitForFinished(scaledMs(10))) << "the stop did not wait for the answer";
    service->terminate();
    ASSERT_TRUE(service->waitForFinished(scaledMs(20))) << diagnostics();
    EXPECT_TRUE(firstTries(folder).contains("\r\ngoing-out ")) << firstTries(folder).constData();
    EXPECT_TRUE(serviceLog().contains(S(u"it stays recorded as going out"))) << diagnostics();

    startService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return files(u"Sent").size() == Messages; }, RunTimeoutMs)) << diagnostics();
    for (int count : sim->sentTexts())
        EXPECT_EQ(count, 1) << diagnostics();
    EXPECT_FALSE(serviceLog().contains(S(u"may have gone out"))) << diagnostics();
}

// With a modem that never finishes its answer, a stop ends once the send's
// wait is over: within 120 s and a tick on the service's clock.
TEST_F(ModemAnswers, StopEndsWhenTheAnswerWaitIsOver)
{
    ASSERT_TRUE(sim->fault(S(u"hold-ok")));
    startService();
    ASSERT_TRUE(sim->waitForSent(1, RunTimeoutMs)) << diagnostics();
    QElapsedTimer stopping;
    stopping.start();
    service->terminate();
    ASSERT_TRUE(service->waitForFinished(RunTimeoutMs));
    EXPECT_LE(stopping.elapsed(), scaledMs(128) + 2000) << diagnostics();
    EXPECT_EQ(service->exitCode(), 0);
    EXPECT_TRUE(firstTries(folder).contains("\r\ngoing-out ")) << firstTries(folder).constData();
}

INSTANTIATE_TEST_SUITE_P(
    Late, ModemAnswers,
    ::testing::Values(Case{"Busy8", {S(u"busy 8")}}, Case{"Busy14", {S(u"busy 14")}}, Case{"Busy45", {S(u"busy 45")}},
                      Case{"Busy70", {S(u"busy 70")}}, Case{"Busy90", {S(u"busy 90")}}, Case{"Busy120", {S(u"busy 120")}},
                      // The first message's try is lost; its retry goes later.
                      Case{"ResetThenBusy14", {S(u"reset 1"), S(u"busy 14")}, Interrupt::None, false, true},
                      Case{"EchoOffBusy14", {S(u"echo off"), S(u"busy 14")}},
                      Case{"TermWhileBusy40", {S(u"busy 40")}, Interrupt::Term},
                      Case{"KillWhileBusy40", {S(u"busy 40")}, Interrupt::Kill},
                      Case{"Slow90", {S(u"slow 90")}, Interrupt::None, true},
                      Case{"KillWhileSlow40", {S(u"slow 40")}, Interrupt::Kill, true, true},
                      Case{"KillBetweenReferenceAndOk", {S(u"hold-ok")}, Interrupt::KillBeforeOk, true, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
