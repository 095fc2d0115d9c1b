// The three AT dialogues against the simulated modem, and the identity
// answer against scripted modem answers.
#include "simmodem.h"

#include "platform/error.h"
#include "runtime.h"
#include "simpdu/simpdu.h"
#include "vorbex/clsvorbex.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

using vorbex::clsVorbex;

const QString Sender = QStringLiteral("+905321234567");
const QString CR = QStringLiteral("\r");
const QString CtrlZ = QString(QChar(26));

struct Received {
    QString id, status, length, datetime, phonenumber, message;
};

// A modem object with an open port on a running simulated modem.
class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeSettings({{QStringLiteral("GSMServiceNumber"), QStringLiteral("+4912345678901")}});
        ASSERT_TRUE(sim.start()) << sim.diagnostics().toStdString();
        open();
    }

    // A new modem object on the port, as after a restart of its host.
    void open()
    {
        modem = std::make_unique<clsVorbex>();
        modem->OpenDevice(true);
        QObject::connect(modem.get(), &clsVorbex::SMSReceived,
                         [this](const QString &id, const QString &status, const QString &length, const QString &datetime,
                                const QString &phonenumber, const QString &message, bool &stored) {
                             received.append({id, status, length, datetime, phonenumber, message});
                             if (onReceived)
                                 onReceived(stored);
                         });
        QObject::connect(modem.get(), &clsVorbex::SendCompleted,
                         [this](const QString &tag, clsVorbex::SendResult result, const QString &answer) {
                             completed.append(tag);
                             outcomes.append({result, answer});
                         });
        QObject::connect(modem.get(), &clsVorbex::Warning,
                         [this](const QString &procedure, const QString &text) { warnings.append(procedure + QStringLiteral(": ") + text); });
        QObject::connect(modem.get(), &clsVorbex::IMEI, [this](const QString &imei) { imeis.append(imei); });
    }

    void run(const std::function<void(clsVorbex &)> &queue)
    {
        queue(*modem);
        modem->CheckSMSQueue();
    }

    // The modem has worked through everything written so far once it has
    // answered a later identity query.
    void drainModem()
    {
        const qsizetype before = imeis.size();
        run([](clsVorbex &m) { m.CommandGetIMEI(); });
        ASSERT_EQ(imeis.size(), before + 1);
    }

    QStringList commands() const { return folder.logRecords(QStringLiteral("Commands")); }

    LibraryFolder folder;
    SimModem sim{folder};
    std::unique_ptr<clsVorbex> modem;
    QList<Received> received;
    std::function<void(bool &stored)> onReceived;
    QStringList completed;
    QList<std::pair<clsVorbex::SendResult, QString>> outcomes;
    QStringList warnings;
    QStringList imeis;
};

struct SendCase {
    const char *name;
    const char *number;
    const char *text;
    const char *coding;
    const char *decoded;
};

void PrintTo(const SendCase &c, std::ostream *os)
{
    *os << c.name;
}

class SendTest : public DialogueTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTest, WritesTheCommandsAndTheModemSendsTheMessage)
{
    const SendCase &c = GetParam();
    run([&](clsVorbex &m) {
        m.CommandSendMessage(QString::fromUtf8(c.number), QString::fromUtf8(c.text), true, QStringLiteral("1.dat"));
    });

    const QStringList written = commands();
    ASSERT_EQ(written.size(), 8) << written.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(written.mid(0, 4), QStringList({QStringLiteral("AT+CMGF=0"), CR, QStringLiteral("AT+CSCA=+4912345678901"), CR}));
    EXPECT_TRUE(written[4].startsWith(QStringLiteral("AT+CMGS=")));
    EXPECT_EQ(written[5], CR);
    EXPECT_EQ(written[7], CtrlZ);
    EXPECT_EQ(completed, QStringList{QStringLiteral("1.dat")});

    // The modem checks the announced length against the PDU and decodes it.
    ASSERT_TRUE(sim.waitForSent(1)) << sim.diagnostics().toStdString();
    const QJsonObject sent = sim.sent().first();
    EXPECT_EQ(sent[QStringLiteral("number")].toString(), QString::fromUtf8(c.number));
    EXPECT_EQ(sent[QStringLiteral("coding")].toString(), QString::fromLatin1(c.coding));
    EXPECT_EQ(sent[QStringLiteral("text")].toString(), QString::fromUtf8(c.decoded));
}

INSTANTIATE_TEST_SUITE_P(
    Send, SendTest,
    ::testing::Values(SendCase{"SevenBitWithLineBreak", "+905321234567", "Meeting|at 10", "00", "Meeting\nat 10"},
                      SendCase{"NationalNumber", "05321234567", "hello", "00", "hello"},
                      SendCase{"Ucs2", "+905321234567", "G\xC3\xBCnayd\xC4\xB1n", "08", "G\xC3\xBCnayd\xC4\xB1n"}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return std::string(info.param.name); });

// What the modem could only refuse never reaches it: no output at all, and
// the command comes back refused with the reason.
TEST_F(DialogueTest, UnsendableCommandIsRefusedWithoutOutput)
{
    const struct {
        const char *number;
        QString text;
        const char *reason;
    } cases[] = {
        {"+905321234567", QStringLiteral("a^b"), "\"^\""},
        {"+90^532", QStringLiteral("hi"), "\"^\""},
        {"12", QStringLiteral("hi"), "not a phone number"},
        {"0532x1234567", QStringLiteral("hi"), "not a phone number"},
        {"+905321234567", QString(161, QLatin1Char('a')), "does not fit one SMS"},
        {"+905321234567", QString(71, QChar(0x00E9)), "does not fit one SMS"},
        {"+905321234567", QString(), "empty"},
    };
    for (const auto &c : cases) {
        run([&](clsVorbex &m) { m.CommandSendMessage(QString::fromUtf8(c.number), c.text, true, QStringLiteral("1.dat")); });
        ASSERT_EQ(outcomes.size(), completed.size());
        ASSERT_FALSE(outcomes.isEmpty());
        EXPECT_EQ(outcomes.last().first, clsVorbex::SendResult::Refused) << c.number;
        EXPECT_TRUE(outcomes.last().second.contains(QString::fromUtf8(c.reason))) << outcomes.last().second.toStdString();
    }
    EXPECT_EQ(completed.size(), std::size(cases));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Commands.log"))));
    EXPECT_TRUE(modem->TakeQueuedSends().isEmpty());
}

// The modem's answer to the PDU decides; without a result in the dialogue's
// wait the send is unanswered.
TEST_F(DialogueTest, SendResultIsWhatTheModemAnswers)
{
    const struct {
        const char *fault;
        clsVorbex::SendResult result;
        const char *answer;
        int sent;
    } cases[] = {
        {"normal", clsVorbex::SendResult::Accepted, "\"+CMGS: 1\"", 1},
        {"refuse 500", clsVorbex::SendResult::Refused, "\"+CMS ERROR: 500\"", 1},
        {"normal", clsVorbex::SendResult::Accepted, "\"+CMGS: 2\"", 2},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(sim.fault(QString::fromLatin1(c.fault))) << sim.diagnostics().toStdString();
        run([&](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("hello"), false, QStringLiteral("1.dat")); });
        ASSERT_FALSE(outcomes.isEmpty());
        EXPECT_EQ(outcomes.last().first, c.result) << c.fault;
        EXPECT_TRUE(outcomes.last().second.startsWith(QString::fromLatin1(c.answer))) << c.fault << ": "
                                                                                       << outcomes.last().second.toStdString();
        EXPECT_EQ(sim.sent().size(), c.sent) << c.fault;
    }
}

// A modem that answers nothing: the send's first command gets no result,
// so the message is never written and the modem did not ask for it. Then
// nothing but ESC and "AT" is written, once more at every tick, until the
// modem answers; the line is in step a second later and the queue goes on.
TEST_F(DialogueTest, SilentModemIsOnlyAskedAtUntilItAnswers)
{
    ASSERT_TRUE(sim.fault(QStringLiteral("silent")));
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("first"), false, QStringLiteral("1.dat")); });
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].first, clsVorbex::SendResult::NotAskedFor) << outcomes[0].second.toStdString();
    modem->CommandReceiveMessage(1);
    modem->CommandSendMessage(Sender, QStringLiteral("second"), false, QStringLiteral("2.dat"));
    modem->CheckSMSQueue();
    modem->CheckSMSQueue();
    const QString esc(QChar(27));
    EXPECT_EQ(commands(), QStringList({QStringLiteral("AT+CMGF=0"), CR, esc, QStringLiteral("AT\r"), esc, QStringLiteral("AT\r"),
                                       esc, QStringLiteral("AT\r")}));
    EXPECT_EQ(warnings.filter(QStringLiteral("does not answer")).size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(sim.fault(QStringLiteral("normal")));
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("meanwhile")));
    modem->CheckSMSQueue(); // "AT", answered at last
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.filter(QStringLiteral("answers \"AT\" again")).isEmpty(); }, 5000));
    modem->CheckSMSQueue();
    ASSERT_EQ(received.size(), 1);
    modem->CheckSMSQueue();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[1].first, clsVorbex::SendResult::Accepted);
    ASSERT_TRUE(sim.waitForSent(1));
    EXPECT_EQ(sim.sent().size(), 1);
    EXPECT_EQ(sim.sent().first()[QStringLiteral("text")].toString(), QStringLiteral("second"));
}

// A host that ended between the prompt and the message left the modem
// waiting for a PDU, which takes every command as part of it: the next
// send gets no result for its first command, and bringing the line back in
// step ends the PDU input, so the send after it goes out.
TEST_F(DialogueTest, ModemLeftWaitingForAMessageIsBroughtBack)
{
    modem->ATCommand(QStringLiteral("AT+CMGS=20"));
    QTest::qWait(100);
    open(); // the host starts again
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("first"), false, QStringLiteral("1.dat")); });
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].first, clsVorbex::SendResult::NotAskedFor) << outcomes[0].second.toStdString();
    modem->CommandSendMessage(Sender, QStringLiteral("second"), false, QStringLiteral("2.dat"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 10000));
    EXPECT_EQ(outcomes[1].first, clsVorbex::SendResult::Accepted) << outcomes[1].second.toStdString();
    ASSERT_TRUE(sim.waitForSent(1));
    EXPECT_EQ(sim.sent().size(), 1);
    EXPECT_EQ(sim.sent().first()[QStringLiteral("text")].toString(), QStringLiteral("second"));
}

// A modem busy with a send takes nothing else until its answer is out: the
// dialogue waits for that answer, and nothing is written meanwhile.
TEST_F(DialogueTest, SendWaitsForALateAnswerAndWritesNothingMeanwhile)
{
    ASSERT_TRUE(sim.fault(QStringLiteral("busy 2")));
    bool polled = false;
    QTimer::singleShot(200, [&] {
        modem->CommandReceiveMessage(1);
        modem->CheckSMSQueue(); // a tick inside the wait
        polled = true;
    });
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("late"), false, QStringLiteral("1.dat")); });
    EXPECT_TRUE(polled);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].first, clsVorbex::SendResult::Accepted) << outcomes[0].second.toStdString();
    EXPECT_EQ(commands().size(), 8) << commands().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(modem->ReceiveWaiting());
}

// Answers that come late (after the dialogue's pauses) and answers without
// echo: each command waits for its own result, nothing read is lost, and
// every dialogue ends as with a prompt modem.
TEST_F(DialogueTest, LateAndEchoLessAnswersAreEachTakenByTheirCommand)
{
    // 0.3 s on the library's clock: after the steps' pauses of 0.2 s.
    const QString delay = QStringLiteral("delay %1").arg(0.3 * LibraryFolder::ClockScale);
    const QStringList faultSets[] = {{delay}, {QStringLiteral("echo off")}, {QStringLiteral("echo off"), delay}};
    int round = 0;
    for (const QStringList &faults : faultSets) {
        SCOPED_TRACE(faults.join(QStringLiteral(", ")).toStdString());
        ++round;
        for (const QString &fault : faults)
            ASSERT_TRUE(sim.fault(fault)) << fault.toStdString();
        ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("in %1").arg(round)));
        run([&](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("out %1").arg(round), false, QStringLiteral("1.dat")); });
        run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
        run([](clsVorbex &m) { m.CommandGetIMEI(); });
        ASSERT_EQ(outcomes.size(), round);
        EXPECT_EQ(outcomes.last().first, clsVorbex::SendResult::Accepted) << outcomes.last().second.toStdString();
        ASSERT_EQ(received.size(), round);
        EXPECT_EQ(received.last().message, QStringLiteral("in %1").arg(round));
        EXPECT_EQ(imeis.size(), round);
        EXPECT_EQ(imeis.last(), QStringLiteral("490154203237518"));
        ASSERT_TRUE(sim.fault(QStringLiteral("normal")));
        ASSERT_TRUE(sim.fault(QStringLiteral("echo on")));
    }
    EXPECT_TRUE(commands().filter(QStringLiteral("AT\r")).isEmpty()) << "the line fell out of step";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(sim.waitForSent(3));
    // The next poll finds each stored message deleted.
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    EXPECT_EQ(received.size(), 3);
}

// The administrator points the port's link at another modem while the
// library holds the old one open: the next dialogue runs on the new one.
TEST_F(DialogueTest, RePointedLinkIsFollowedBeforeTheNextDialogue)
{
    SimModem other(folder, 2);
    ASSERT_TRUE(other.start()) << other.diagnostics().toStdString();
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("before"), false, QStringLiteral("1.dat")); });
    ASSERT_TRUE(sim.waitForSent(1)) << sim.diagnostics().toStdString();
    EXPECT_TRUE(warnings.isEmpty());

    const QString link = folder.filePath(QStringLiteral("COM1"));
    const QString target = QFileInfo(folder.filePath(QStringLiteral("COM2"))).symLinkTarget();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(target, link));
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("after"), false, QStringLiteral("2.dat")); });

    ASSERT_TRUE(other.waitForSent(1)) << other.diagnostics().toStdString();
    EXPECT_EQ(other.sent().first()[QStringLiteral("text")].toString(), QStringLiteral("after"));
    EXPECT_EQ(sim.sent().size(), 1);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("now leads to ") + target)) << warnings.first().toStdString();
    EXPECT_EQ(outcomes.last().first, clsVorbex::SendResult::Accepted);
}

// The link is pointed at another modem while a send on the old one still
// waits for its answer, and the new device does not open at the first try
// (a USB modem still coming up). The old send is reported at once as one
// that may have gone out, and the new modem's answers are its own sends'.
TEST_F(DialogueTest, DeviceChangeReportsTheOldDevicesSendAtOnce)
{
    vorbex::runtime::setClockScaleForTests(0.02); // the answer wait runs out in 2.4 s
    ASSERT_TRUE(sim.fault(QStringLiteral("busy 30")));
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("first"), false, QStringLiteral("1.dat")); });
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(modem->SendAwaitingAnswer(), QStringLiteral("1.dat"));

    SimModem other(folder, 2);
    ASSERT_TRUE(other.start()) << other.diagnostics().toStdString();
    const QString link = folder.filePath(QStringLiteral("COM1"));
    const QString target = QFileInfo(folder.filePath(QStringLiteral("COM2"))).symLinkTarget();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(folder.path(), link)); // a device that cannot be opened yet
    modem->CommandSendMessage(Sender, QStringLiteral("second"), false, QStringLiteral("2.dat"));
    EXPECT_THROW(modem->CheckSMSQueue(), platform::Error);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(completed[0], QStringLiteral("1.dat"));
    EXPECT_EQ(outcomes[0].first, clsVorbex::SendResult::Unanswered);
    EXPECT_TRUE(outcomes[0].second.contains(QStringLiteral("may have gone out"))) << outcomes[0].second.toStdString();

    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(target, link));
    modem->CheckSMSQueue();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(completed[1], QStringLiteral("2.dat"));
    EXPECT_EQ(outcomes[1].first, clsVorbex::SendResult::Accepted);
    ASSERT_TRUE(other.waitForSent(1));
    EXPECT_EQ(other.sent().first()[QStringLiteral("text")].toString(), QStringLiteral("second"));
    EXPECT_EQ(modem->SendAwaitingAnswer(), QString());
}

// A receive command is five fields; a "^" in its number or text makes more,
// and the command leaves the queue without a word to the modem.
TEST_F(DialogueTest, ReceiveWithCaretIsDroppedWithoutOutput)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("waiting")));
    run([](clsVorbex &m) { m.CommandReceiveMessage(1, 0, QStringLiteral("+90^532"), QString()); });
    run([](clsVorbex &m) { m.CommandReceiveMessage(1, 0, QString(), QStringLiteral("a^b")); });
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Commands.log"))));
    EXPECT_TRUE(received.isEmpty());

    // Whatever its mode, a receive lists every stored message.
    run([](clsVorbex &m) { m.CommandReceiveMessage(3, 7, QStringLiteral("ignored"), QStringLiteral("ignored")); });
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].message, QStringLiteral("waiting"));
    EXPECT_EQ(commands().first(), QStringLiteral("AT+CMGL=4\r\n"));
}

// The port opens for a single command, but the service centre is read only
// by OpenDevice(true).
TEST(ATCommand, OpensAClosedPortAndWritesTheLineWithCrLf)
{
    LibraryFolder folder;
    folder.writeSettings({{QStringLiteral("GSMServiceNumber"), QStringLiteral("+4912345678901")}});
    SimModem sim(folder);
    ASSERT_TRUE(sim.start()) << sim.diagnostics().toStdString();
    clsVorbex modem;
    ASSERT_FALSE(modem.PortOpen());
    modem.ATCommand(QStringLiteral("AT"));
    EXPECT_TRUE(modem.PortOpen());
    modem.ATCommand(QStringLiteral("AT+CMGF=0"));
    EXPECT_EQ(folder.logRecords(QStringLiteral("Commands")),
              QStringList({QStringLiteral("AT\r\n"), QStringLiteral("AT+CMGF=0\r\n")}));

    modem.CommandSendMessage(Sender, QStringLiteral("hi"), false);
    modem.CheckSMSQueue();
    EXPECT_EQ(folder.logRecords(QStringLiteral("Commands")).filter(QStringLiteral("AT+CSCA=")),
              QStringList{QStringLiteral("AT+CSCA=")});
    ASSERT_TRUE(sim.waitForSent(1)) << sim.diagnostics().toStdString();
}

TEST_F(DialogueTest, StoredMessagesAreReportedInListingOrderEachThenDeleted)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("first line\nsecond line")));
    ASSERT_TRUE(sim.deliver(QStringLiteral("05321234567"), QStringLiteral("G\u00FCnayd\u0131n")));
    QStringList commandsAtEvent;
    onReceived = [&](bool &) { commandsAtEvent.append(commands().join(QStringLiteral("|"))); };

    run([](clsVorbex &m) { m.CommandReceiveMessage(1, 0, QString(), QString()); });

    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].id, QStringLiteral("1"));
    EXPECT_EQ(received[1].id, QStringLiteral("2"));
    EXPECT_EQ(received[0].phonenumber, Sender);
    EXPECT_EQ(received[1].phonenumber, QStringLiteral("05321234567"));
    EXPECT_EQ(received[0].message, QStringLiteral("first line|second line"));
    EXPECT_EQ(received[1].message, QStringLiteral("G\u00FCnayd\u0131n"));
    static const QRegularExpression lengthWithCr(QStringLiteral("^\\d+\\r$"));
    const QDateTime now = QDateTime::currentDateTime();
    for (const Received &r : received) {
        EXPECT_EQ(r.status, QStringLiteral("0"));
        EXPECT_TRUE(lengthWithCr.match(r.length).hasMatch()) << r.length.toStdString();
        ASSERT_EQ(r.datetime.size(), 14) << r.datetime.toStdString();
        const QDateTime stamp = QDateTime::fromString(r.datetime.left(12), QStringLiteral("yyMMddHHmmss")).addYears(100);
        EXPECT_LT(std::abs(stamp.secsTo(now)), 120) << r.datetime.toStdString();
    }
    // The first message is deleted before the second is reported.
    EXPECT_EQ(commandsAtEvent, QStringList({QStringLiteral("AT+CMGL=4\r\n"), QStringLiteral("AT+CMGL=4\r\n|AT+CMGD=1\r\n")}));
    EXPECT_EQ(commands(), QStringList({QStringLiteral("AT+CMGL=4\r\n"), QStringLiteral("AT+CMGD=1\r\n"),
                                       QStringLiteral("AT+CMGD=2\r\n")}));

    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    EXPECT_EQ(received.size(), 2) << "deleted messages came again";
}

TEST_F(DialogueTest, UndecodablePduIsStillReportedAndDeleted)
{
    ASSERT_TRUE(sim.deliverPdu(QStringLiteral("07911326040000F00")));    // cut short in the sender
    ASSERT_TRUE(sim.deliverPdu(QStringLiteral("0791ZZ26040000F0040B91"))); // not hex
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });

    ASSERT_EQ(received.size(), 2);
    for (const Received &r : received)
        EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
    EXPECT_EQ(commands().filter(QStringLiteral("AT+CMGD=")),
              QStringList({QStringLiteral("AT+CMGD=1\r\n"), QStringLiteral("AT+CMGD=2\r\n")}));
}

TEST_F(DialogueTest, MessageTheHostCouldNotStoreStaysInTheModem)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("kept back")));
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("stored")));
    onReceived = [&](bool &stored) { stored = received.last().message != QStringLiteral("kept back"); };
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    EXPECT_EQ(commands().filter(QStringLiteral("AT+CMGD=")), QStringList{QStringLiteral("AT+CMGD=2\r\n")});

    onReceived = nullptr;
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[2].id, QStringLiteral("1"));
    EXPECT_EQ(received[2].message, QStringLiteral("kept back"));
    EXPECT_EQ(commands().filter(QStringLiteral("AT+CMGD=")).last(), QStringLiteral("AT+CMGD=1\r\n"));
}

TEST_F(DialogueTest, IdentityAfterASendIsTheFifteenDigits)
{
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("hi"), false); });
    run([](clsVorbex &m) { m.CommandGetIMEI(); });
    EXPECT_EQ(imeis, QStringList{QStringLiteral("490154203237518")});
    EXPECT_EQ(commands().mid(8), QStringList({QStringLiteral("AT+CGSN"), CR}));
}

// A modem that held the line with XOFF and lost the XON: output is
// restarted once, the send goes through, and the restart is reported.
TEST_F(DialogueTest, StrayXoffIsOvercomeOnce)
{
    ASSERT_TRUE(sim.fault(QStringLiteral("xoff"))) << sim.diagnostics().toStdString();
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("after xoff"), false, QStringLiteral("1.dat")); });
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].first, clsVorbex::SendResult::Accepted) << outcomes[0].second.toStdString();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Output: ")) && warnings[0].contains(QStringLiteral("restarted")))
        << warnings[0].toStdString();
    ASSERT_TRUE(sim.waitForSent(1)) << sim.diagnostics().toStdString();
}

// A modem that talks without pause ("RING", "+CREG: 1"): the listing ends
// at its final result, so the poll gets the message all the same, and each
// kind of unsolicited code is logged once.
TEST_F(DialogueTest, ChatteringModemStillGetsItsPollAnswered)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("behind the noise")));
    ASSERT_TRUE(sim.fault(QStringLiteral("chatter"))) << sim.diagnostics().toStdString();
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].message, QStringLiteral("behind the noise"));
    EXPECT_FALSE(modem->ReceiveWaiting());
    QTest::qWait(100); // more of the same
    EXPECT_EQ(warnings.filter(QStringLiteral("\"RING\" unasked")).size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("\"+CREG\" unasked")).size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The command log cannot be written (a folder stands in its place): every
// dialogue goes on, the failure is reported once, and the message is stored
// once and deleted.
TEST_F(DialogueTest, UnwritableLogEndsNoDialogue)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Commands.log")));
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("once only")));
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    run([](clsVorbex &m) { m.CommandSendMessage(Sender, QStringLiteral("out"), false, QStringLiteral("1.dat")); });

    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].message, QStringLiteral("once only"));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].first, clsVorbex::SendResult::Accepted);
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("LogFile: "))) << warnings[0].toStdString();
}

// The message is stored, then the port fails before its delete: the next
// listing only deletes it, also after a restart; a modem that answered
// nothing (a listing without its final OK) forgets nothing.
TEST_F(DialogueTest, StoredMessageWhoseDeleteFailedIsNotReportedAgain)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("stored, not deleted")));
    onReceived = [&](bool &) { modem->OpenDevice(false); };
    modem->CommandReceiveMessage(1);
    EXPECT_THROW(modem->CheckSMSQueue(), platform::Error);
    ASSERT_EQ(received.size(), 1);

    onReceived = nullptr;
    modem->OpenDevice(true);
    ASSERT_TRUE(sim.fault(QStringLiteral("silent")));
    modem->CheckSMSQueue(); // the failed poll, tried again
    ASSERT_TRUE(sim.fault(QStringLiteral("normal")));
    open();
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(commands().filter(QStringLiteral("AT+CMGD=")), QStringList{QStringLiteral("AT+CMGD=1\r\n")});
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("the next one")));
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].message, QStringLiteral("the next one"));
}

// Line breaks of every kind, and user-data headers of every kind, as the
// modem lists them.
TEST_F(DialogueTest, ReceivedTextsKeepEveryLineAndLoseOnlyRealHeaders)
{
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("one\r\ntwo\rthree\nfour")));
    ASSERT_TRUE(sim.deliverPdu(simpdu::BuildDeliverPdu(Sender, QStringLiteral("\u00E9@\u00F8X marks the spot"), now)));
    ASSERT_TRUE(sim.deliverPdu(simpdu::BuildDeliverWithHeader(Sender, QStringLiteral("part of sixteen"), now,
                                                              QByteArray::fromHex("060804BEEF0201"))));
    ASSERT_TRUE(sim.deliverPdu(simpdu::BuildDeliverWithHeader(Sender, QStringLiteral("\u041F\u043E\u0440\u0442"), now,
                                                              QByteArray::fromHex("0605040B8423F0"),
                                                              simpdu::Coding::Ucs2)));
    run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    QStringList messages;
    for (const Received &r : received)
        messages.append(r.message);
    EXPECT_EQ(messages, QStringList({QStringLiteral("one|two|three|four"), QStringLiteral("\u00E9@\u00F8X marks the spot"),
                                     QStringLiteral("part of sixteen"), QStringLiteral("\u041F\u043E\u0440\u0442")}));
}

struct Yielding {
    const char *name;
    bool receive;
    bool eventsRunBeforeTheResult;
};

void PrintTo(const Yielding &y, std::ostream *os)
{
    *os << y.name;
}

class YieldTest : public DialogueTest, public ::testing::WithParamInterface<Yielding> {};

// The receive read lets the host's events run while it waits for the modem;
// the identity read holds them until it is done.
TEST_P(YieldTest, HostEventsDuringTheRead)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("hello")));
    bool timerRan = false;
    bool ranBeforeResult = false;
    const auto result = [&] { ranBeforeResult = timerRan; };
    QObject::connect(modem.get(), &clsVorbex::SMSReceived, result);
    QObject::connect(modem.get(), &clsVorbex::IMEI, result);
    QTimer::singleShot(0, [&] { timerRan = true; });
    if (GetParam().receive)
        run([](clsVorbex &m) { m.CommandReceiveMessage(1); });
    else
        run([](clsVorbex &m) { m.CommandGetIMEI(); });
    EXPECT_EQ(received.size() + imeis.size(), 1);
    EXPECT_EQ(ranBeforeResult, GetParam().eventsRunBeforeTheResult);
}

INSTANTIATE_TEST_SUITE_P(Read, YieldTest,
                         ::testing::Values(Yielding{"Receive", true, true}, Yielding{"Identity", false, false}),
                         [](const ::testing::TestParamInfo<Yielding> &info) { return std::string(info.param.name); });

// A wait started inside a wait must not leave the outer one asleep until
// some later event (here the queue timer, whose tick fails on the closed
// port) wakes it.
TEST(Pause, KeepsTheEventLoopRunningAndOutlastsANestedPause)
{
    LibraryFolder folder;
    clsVorbex modem;
    QSignalSpy ticks(&modem, &clsVorbex::TickFailed);
    modem.CommandGetIMEI();
    bool innerDone = false;
    QTimer::singleShot(0, [&] {
        modem.Pause(0.2f);
        innerDone = true;
    });
    QElapsedTimer clock;
    clock.start();
    modem.Pause(0.5f);
    EXPECT_TRUE(innerDone);
    EXPECT_GE(clock.elapsed(), static_cast<qint64>(500 * LibraryFolder::ClockScale));
    EXPECT_TRUE(ticks.isEmpty()) << "the wait ended only at the next queue tick";
}

// A modem line whose answers are written before the host asks: the test
// holds the terminal's other end.
class ScriptedLine {
public:
    explicit ScriptedLine(const LibraryFolder &folder)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const char *name = ::ptsname(m_master);
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio); // so the scripted CR LF arrive as written
        ::tcsetattr(m_slave, TCSANOW, &tio);
        QFile::link(QString::fromLocal8Bit(name), folder.filePath(QStringLiteral("COM1")));
    }
    ~ScriptedLine()
    {
        ::close(m_slave);
        ::close(m_master);
    }
    bool answer(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }
    // The modem's end, for a test that answers as the host writes.
    int master() const { return m_master; }

    // Answers as a modem does, on its own thread: each answer once its
    // command has been heard, after the delay, in order.
    struct Exchange {
        QByteArray heard;
        QByteArray answer;
        int delayMs = 0;
    };
    void script(QList<Exchange> exchanges)
    {
        m_modem = std::jthread([this, exchanges = std::move(exchanges)](std::stop_token stop) {
            QByteArray heard;
            qsizetype from = 0;
            for (const Exchange &e : exchanges) {
                for (;;) {
                    if (stop.stop_requested())
                        return;
                    if (const qsizetype at = heard.indexOf(e.heard, from); at >= 0) {
                        from = at + e.heard.size();
                        break;
                    }
                    pollfd p{m_master, POLLIN, 0};
                    if (::poll(&p, 1, 20) > 0) {
                        char buffer[512];
                        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                        if (n > 0)
                            heard.append(buffer, n);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(e.delayMs));
                answer(e.answer);
            }
        });
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::jthread m_modem; // stopped and joined first, before the terminal closes
};

struct IdentityAnswer {
    const char *name;
    const char *before; // on the line before the command is written
    const char *answer;
    const char *imei; // nullptr: no event
};

void PrintTo(const IdentityAnswer &a, std::ostream *os)
{
    *os << a.name;
}

class IdentityAnswerTest : public ::testing::TestWithParam<IdentityAnswer> {};

TEST_P(IdentityAnswerTest, FirstLineOfNineOrMoreAfterTheEcho)
{
    LibraryFolder folder;
    folder.writeSettings({});
    ScriptedLine line(folder);
    ASSERT_TRUE(line.answer(GetParam().before));
    line.script({{"AT+CGSN\r", GetParam().answer}});
    clsVorbex modem;
    QStringList imeis;
    QObject::connect(&modem, &clsVorbex::IMEI, [&](const QString &imei) { imeis.append(imei); });
    modem.OpenDevice(true);
    modem.CommandGetIMEI();
    modem.CheckSMSQueue();
    EXPECT_EQ(imeis, GetParam().imei ? QStringList{QString::fromLatin1(GetParam().imei)} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Identity, IdentityAnswerTest,
    ::testing::Values(
        IdentityAnswer{"EchoThenImei", "", "AT+CGSN\r\r\n490154203237518\r\n\r\nOK\r\n", "490154203237518"},
        IdentityAnswer{"EarlierAnswerBeforeTheEcho", "\r\n+CMGS: 123\r\n\r\nOK\r\n", "AT+CGSN\r\r\n 351234567890123 \r\nOK\r\n",
                       "351234567890123"},
        IdentityAnswer{"EchoOff", "", "\r\n490154203237518\r\n\r\nOK\r\n", "490154203237518"},
        IdentityAnswer{"NineCharacters", "", "AT+CGSN\r\r\n123456789\r\nOK\r\n", "123456789"},
        IdentityAnswer{"EightCharacters", "", "AT+CGSN\r\r\n12345678\r\n\r\nOK\r\n", nullptr},
        IdentityAnswer{"Error", "", "AT+CGSN\r\r\nERROR\r\n", nullptr},
        IdentityAnswer{"NoLineEnd", "", "AT+CGSN\r\r\n490154203237518", nullptr}),
    [](const ::testing::TestParamInfo<IdentityAnswer> &info) { return std::string(info.param.name); });

// A slow modem may answer an earlier command of the send dialogue, such as
// "AT+CSCA=" with an empty number, late and with an error. The "+CMGS: n"
// that follows the PDU says the message went out: were the send counted as
// refused, its next try would send it twice.
TEST(SendAnswer, AcceptedSendOutweighsALateErrorOfAnEarlierCommand)
{
    LibraryFolder folder;
    folder.writeSettings({});
    ScriptedLine line(folder);
    // 0.3 s on the library's clock: after the step's pause of 0.2 s.
    const int late = static_cast<int>(300 * LibraryFolder::ClockScale);
    line.script({{"AT+CMGF=0\r", "\r\nOK\r\n"},
                 {"AT+CSCA=\r", "\r\nERROR\r\n", late},
                 {"\r", "\r\n> "}, // after "AT+CMGS=n"
                 {"\x1a", "\r\n+CMGS: 7\r\n\r\nOK\r\n"}});
    clsVorbex modem;
    QList<clsVorbex::SendResult> results;
    QObject::connect(&modem, &clsVorbex::SendCompleted,
                     [&](const QString &, clsVorbex::SendResult result, const QString &) { results.append(result); });
    modem.OpenDevice(true);
    modem.CommandSendMessage(Sender, QStringLiteral("hello"), false, QStringLiteral("1.dat"));
    modem.CheckSMSQueue();
    EXPECT_EQ(results, QList<clsVorbex::SendResult>{clsVorbex::SendResult::Accepted});
}

} // namespace

namespace {

using vorbex::clsVorbex;

// One poll at once, not at a tick: how it ended, and what it listed is
// reported as at a tick.
TEST_F(DialogueTest, PollNowSaysHowThePollEnded)
{
    ASSERT_TRUE(sim.deliver(Sender, QStringLiteral("polled at once")));
    EXPECT_EQ(modem->PollNow(), clsVorbex::PollResult::Listed);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].message, QStringLiteral("polled at once"));
    EXPECT_EQ(commands(), QStringList({QStringLiteral("AT+CMGL=4\r\n"), QStringLiteral("AT+CMGD=1\r\n")}));

    ASSERT_TRUE(sim.fault(QStringLiteral("silent")));
    EXPECT_EQ(modem->PollNow(), clsVorbex::PollResult::NoFinalResult);
    // The line is not in step with a modem that answers nothing.
    EXPECT_EQ(modem->PollNow(), clsVorbex::PollResult::NoFinalResult);
    ASSERT_TRUE(sim.fault(QStringLiteral("normal")));
    EXPECT_EQ(modem->PollNow(), clsVorbex::PollResult::Listed);
    EXPECT_EQ(received.size(), 1);
}

TEST(PollNow, ErrorAndNoPort)
{
    LibraryFolder folder;
    folder.writeSettings({{QStringLiteral("com_port"), QStringLiteral("99")}});
    {
        clsVorbex modem; // no device behind the port
        EXPECT_EQ(modem.PollNow(), clsVorbex::PollResult::PortNotOpened);
    }
    folder.writeSettings({});
    ScriptedLine line(folder);
    line.script({{"AT+CMGL=4\r\n", "AT+CMGL=4\r\r\n+CMS ERROR: 321\r\n"}});
    clsVorbex modem;
    modem.OpenDevice(true);
    EXPECT_EQ(modem.PollNow(), clsVorbex::PollResult::Error);
}

} // namespace

namespace {

using vorbex::clsVorbex;

// Codes the modem sends unasked, read between dialogues: each kind is
// logged once and then counted, the count logged at most once an hour; a
// message passed on without being stored is logged whole each time, since
// no poll will list it.
TEST(Unsolicited, EachKindOnceThenCountedAndPassedOnMessagesWhole)
{
    LibraryFolder folder;
    folder.writeSettings({});
    vorbex::runtime::setClockScaleForTests(0.0001); // an hour in 0.36 s
    ScriptedLine line(folder);
    clsVorbex modem;
    QStringList warnings;
    QObject::connect(&modem, &clsVorbex::Warning, [&](const QString &, const QString &text) { warnings << text; });
    modem.OpenDevice(true);
    ASSERT_TRUE(line.answer("\r\n+CMTI: \"SM\",1\r\n\r\n+CMT: ,24\r\n0791AA\r\n\r\n+CMTI: \"SM\",2\r\n^RSSI: 9\r\n"
                            "\r\n+CMT: ,24\r\n0791BB\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return warnings.size() >= 4; }, 5000)) << warnings.join(QLatin1Char('\n')).toStdString();
    QTest::qWait(400);
    ASSERT_TRUE(line.answer("\r\n+CMTI: \"SM\",3\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return warnings.size() >= 5; }, 5000)) << warnings.join(QLatin1Char('\n')).toStdString();
    QTest::qWait(50);
    EXPECT_EQ(warnings, QStringList({QStringLiteral("The modem sent \"+CMTI\" unasked (first time; more are counted): \"+CMTI: \\\"SM\\\",1\""),
                                     QStringLiteral("The modem passed on a message without storing it; it is not kept: \"+CMT: ,24 0791AA\""),
                                     QStringLiteral("The modem sent \"^RSSI\" unasked (first time; more are counted): \"^RSSI: 9\""),
                                     QStringLiteral("The modem passed on a message without storing it; it is not kept: \"+CMT: ,24 0791BB\""),
                                     QStringLiteral("The modem sent \"+CMTI\" unasked 2 more times")}));
}

} // namespace

namespace {

using vorbex::clsVorbex;

// An answer for a send that no send of this start waits for or was reported
// as dropped (one written by a host that ended while it was out): the log
// says that some earlier message went out, and names none.
TEST(StrayAnswer, BeforeAnyDroppedSendNamesNoMessage)
{
    LibraryFolder folder;
    folder.writeSettings({});
    ScriptedLine line(folder);
    clsVorbex modem;
    QStringList warnings;
    QObject::connect(&modem, &clsVorbex::Warning, [&](const QString &, const QString &text) { warnings << text; });
    modem.OpenDevice(true);
    ASSERT_TRUE(line.answer("\r\n+CMGS: 9\r\n\r\nOK\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("An answer came while no send waited for one (\"+CMGS: 9\"): a message "
                                                   "written to the modem before this start went out; which one is not known")});
}

} // namespace

namespace {

using vorbex::clsVorbex;

// A send's answer comes only after its wait, once "AT" has been written to
// bring the line in step: the send is accepted, and the "OK" the modem then
// gives the "AT" is its answer, not a code sent unasked.
TEST(SendAnswer, ResyncAnswerAfterALateAcceptanceIsNotLoggedAsUnasked)
{
    LibraryFolder folder;
    folder.writeSettings({});
    vorbex::runtime::setClockScaleForTests(0.06); // the send's wait in 7.2 s, each step's in 0.3 s
    ScriptedLine line(folder);
    line.script({{"AT+CMGF=0\r", "\r\nOK\r\n"},
                 {"AT+CSCA=\r", "\r\nOK\r\n"},
                 {"\r", "\r\n> "}, // after "AT+CMGS=n"
                 {"\x1b" "AT\r", "\r\n+CMGS: 7\r\n\r\nOK\r\n\r\nOK\r\n"}});
    clsVorbex modem;
    QList<clsVorbex::SendResult> results;
    QObject::connect(&modem, &clsVorbex::SendCompleted,
                     [&](const QString &, clsVorbex::SendResult result, const QString &) { results.append(result); });
    QStringList unasked;
    QObject::connect(&modem, &clsVorbex::Warning, [&](const QString &, const QString &text) {
        if (text.contains(QLatin1String("unasked")))
            unasked << text;
    });
    modem.OpenDevice(true);
    modem.CommandSendMessage(Sender, QStringLiteral("hello"), false, QStringLiteral("1.dat"));
    modem.CheckSMSQueue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(results, QList<clsVorbex::SendResult>{clsVorbex::SendResult::Accepted});
    EXPECT_EQ(unasked, QStringList());
}

} // namespace

namespace {

using vorbex::clsVorbex;

// A send the host recorded as going out is settled by the poll run at once
// before its listing: "AT" is asked once, and a modem that answers it at
// once is not logged as one that does not answer.
TEST(PollNow, SettlesARecordedSendFirstWithOneAt)
{
    LibraryFolder folder;
    folder.writeSettings({});
    ScriptedLine line(folder);
    line.script({{"AT\r", "\r\nOK\r\n"}, {"AT+CMGL=4\r\n", "\r\nOK\r\n"}});
    clsVorbex modem;
    QList<clsVorbex::SendResult> results;
    QObject::connect(&modem, &clsVorbex::SendCompleted,
                     [&](const QString &, clsVorbex::SendResult result, const QString &) { results.append(result); });
    QStringList warnings;
    QObject::connect(&modem, &clsVorbex::Warning, [&](const QString &, const QString &text) { warnings << text; });
    modem.RecoverSend(QStringLiteral("1.dat")); // the port is closed: settled at the next turn
    EXPECT_EQ(modem.PollNow(), clsVorbex::PollResult::Listed);
    EXPECT_EQ(results, QList<clsVorbex::SendResult>{clsVorbex::SendResult::Unanswered});
    EXPECT_EQ(warnings, QStringList());
    EXPECT_EQ(folder.logRecords(QStringLiteral("Commands")).count(QStringLiteral("AT\r")), 1);
}

} // namespace
