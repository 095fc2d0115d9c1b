// The outgoing queue against the real modem object: what one pass hands
// over, what it moves or sets aside, the sending window, and what a stop
// leaves. Where a send must really run, the simulated modem takes it.
#include "files.h"
#include "outgoingqueue.h"
#include "programfolder.h"
#include "queuefiles.h"
#include "servicelog.h"
#include "text.h"

#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/logwriter.h"
#include "vorbex/clsvorbex.h"

// The modem library's test hooks: its folder and a faster clock.
#include "../../vorbex/src/runtime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

namespace {

using vorbex::clsVorbex;

TEST(SendingWindow, StartAndEndAreIncluded)
{
    const struct {
        const char16_t *interval;
        const char16_t *now;
        bool open;
    } cases[] = {
        {u"09:00,17:00", u"08:59", false},
        {u"09:00,17:00", u"09:00", true},
        {u"09:00,17:00", u"17:00", true},
        {u"09:00,17:00", u"17:01", false},
        {u"00:00,23:59", u"00:00", true},
        {u"00:00,23:59", u"23:59", true},
        // a start later than the end runs across midnight
        {u"22:00,06:00", u"21:59", false},
        {u"22:00,06:00", u"22:00", true},
        {u"22:00,06:00", u"23:30", true},
        {u"22:00,06:00", u"00:00", true},
        {u"22:00,06:00", u"06:00", true},
        {u"22:00,06:00", u"06:01", false},
        {u"22:00,06:00", u"12:00", false},
        // anything but two parts does not restrict sending
        {u"09:00", u"03:00", true},
        {u"09:00,10:00,11:00", u"03:00", true},
        {u"", u"03:00", true},
        // the parts are compared as they stand
        {u" 09:00,17:00", u"08:59", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InSendingWindow(S(c.interval), S(c.now)), c.open)
            << S(c.interval).toStdString() << " at " << S(c.now).toStdString();
}

TEST(SendingWindow, NumberFormatFlag)
{
    EXPECT_FALSE(PhoneNumberFormat(S(u"+905321234567")));
    EXPECT_TRUE(PhoneNumberFormat(S(u"05321234567")));
    EXPECT_TRUE(PhoneNumberFormat(S(u"0+5")));
}

class OutgoingQueueTest : public ::testing::Test {
protected:
    ProgramFolder folder;
    platform::LogWriter logWriter;
    ServiceLog log{logWriter};
    platform::IniFile ini;
    std::unique_ptr<OutgoingQueue> queue;
    std::unique_ptr<clsVorbex> modem;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        vorbex::runtime::setLibraryFolderForTests(folder.path());
        vorbex::runtime::setClockScaleForTests(0.1);
        logWriter.setLogFolder(folder.path());
        logWriter.setLogName(S(u"TalvinorSMSSvc.log"));
        ini.setIniPath(folder.filePath(S(u"TalvinorSMSSvc.ini")));
        restart();
    }

    // A new service process: a fresh queue and a fresh modem object.
    void restart()
    {
        modem.reset();
        queue = std::make_unique<OutgoingQueue>(folder.path(), ini, log);
        modem = std::make_unique<clsVorbex>();
        // As the service logs them.
        QObject::connect(modem.get(), &clsVorbex::Warning,
                         [this](const QString &procedure, const QString &text) { log.LogServiceError(text, procedure); });
    }

    QString unsent(const QString &name = QString()) const { return QDir(folder.filePath(S(u"Unsent"))).filePath(name); }
    QString sent(const QString &name = QString()) const { return QDir(folder.filePath(S(u"Sent"))).filePath(name); }

    void put(const QString &name, const QByteArray &content) const
    {
        QFile f(unsent(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    void setWindow(const QString &interval) const
    {
        folder.writeServiceSettings({{S(u"allowed_time_interval"), interval}});
    }
    // A window of one hour that does not hold the present minute.
    QString closedWindow() const
    {
        const QTime now = QTime::currentTime();
        return now.addSecs(3600).toString(S(u"HH:mm")) + QLatin1Char(',') + now.addSecs(7200).toString(S(u"HH:mm"));
    }

    // One tick; the names handed to the modem in it, taken out of its queue.
    QStringList pass()
    {
        queue->ReadUnsentFile(modem.get());
        return modem->TakeQueuedSends();
    }
    QByteArray logText() const { return folder.readFile(S(u"TalvinorSMSSvc.log")); }
};

TEST_F(OutgoingQueueTest, OneFilePerTickInNameOrder)
{
    put(S(u"2401010000000001.txt"), "bob,0532,d,other extension\r\n");
    put(S(u"2401010000000002.dat"), "bob,0532,d,first\r\n");
    put(S(u"2401010000000003.DAT"), "ann,+90532,d,second\r\n");

    EXPECT_EQ(pass(), QStringList{S(u"2401010000000002.dat")});
    EXPECT_EQ(pass(), QStringList{S(u"2401010000000003.DAT")});
    EXPECT_EQ(pass(), QStringList());
    // handed over, not sent yet: the files wait in Unsent
    EXPECT_EQ(Entries(unsent()), QStringList({S(u"2401010000000001.txt"), S(u"2401010000000002.dat"), S(u"2401010000000003.DAT")}));
    EXPECT_EQ(Entries(sent()), QStringList());
    EXPECT_TRUE(logText().isEmpty());
}

TEST_F(OutgoingQueueTest, FilesWithNothingToSendMoveToSent)
{
    const struct {
        const char *what;
        QByteArray line;
        bool logged;
    } cases[] = {
        {"empty number", "bob,,d,hello\r\n", false},
        {"empty bulk message", "[Bulk],0532,d,\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        for (const QString &name : Entries(sent()))
            QFile::remove(sent(name));
        put(S(u"1.dat"), c.line);
        put(S(u"2.dat"), "bob,0532,d,next\r\n");

        EXPECT_EQ(pass(), QStringList());
        EXPECT_EQ(Entries(sent()), QStringList{S(u"1.dat")});
        EXPECT_EQ(ReadAll(sent(S(u"1.dat"))), c.line);
        EXPECT_EQ(pass(), QStringList{S(u"2.dat")});
        EXPECT_EQ(logText(), QByteArray());
        QFile::remove(unsent(S(u"2.dat")));
    }
}

// A first line that is blank, cut short or without a sender is no message:
// set aside and said so, never taken for sent.
TEST_F(OutgoingQueueTest, FilesThatAreNoMessagesAreSetAsideAsUnreadable)
{
    const struct {
        const char *what;
        QByteArray content;
        const char *reason;
    } cases[] = {
        {"empty first line", "\r\nbob,0532,d,hi\r\n", "its first line is blank"},
        {"blank first line", "   \r\n", "its first line is blank"},
        {"only line ends", "\r\r\n", "its first line is blank"},
        {"fewer than four fields", "bob,0532,hello\r\n", "its first line has fewer than four fields"},
        {"line cut short", "bob,05", "its first line has fewer than four fields"},
        {"leading comma", ",0532,d,hi\r\n", "its first line names no sender"},
        {"all fields empty", ",,,\r\n", "its first line names no sender"},
        {"blank sender", "  ,0532,d,hi\r\n", "its first line names no sender"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        const qsizetype logged = logText().size();
        put(S(u"1.dat"), c.content);
        put(S(u"2.dat"), "bob,0532,d,next\r\n");

        EXPECT_EQ(pass(), QStringList{S(u"2.dat")});
        EXPECT_EQ(Entries(unsent()), QStringList({S(u"1.dat.unreadable"), S(u"2.dat")}));
        EXPECT_EQ(ReadAll(unsent(S(u"1.dat.unreadable"))), c.content);
        EXPECT_EQ(Entries(sent()), QStringList());
        const QByteArray entry = logText().mid(logged);
        EXPECT_TRUE(entry.contains(QByteArray("1.dat is not a message: ") + c.reason) && entry.contains("1.dat.unreadable"))
            << entry.constData();
        QFile::remove(unsent(S(u"1.dat.unreadable")));
        QFile::remove(unsent(S(u"2.dat")));
    }
}

// What the modem could only refuse is never handed over nor taken for sent.
TEST_F(OutgoingQueueTest, UnsendableFilesAreSetAsideAsFailed)
{
    const struct {
        const char *what;
        QByteArray line;
        const char *reason;
    } cases[] = {
        {"caret in the text", "[Bulk],0532,d,a^b\r\n", "\"^\""},
        {"letter in the number", "bob,0532x,d,hi\r\n", "not a phone number"},
        {"number too short", "bob,12,d,hi\r\n", "not a phone number"},
        {"name and text over 160", "bob,0532,d," + QByteArray(157, 'a') + "\r\n", "does not fit one SMS"},
        {"UCS2 over 70", "[Bulk],0532,d," + QString(71, QChar(0x0131)).toUtf8() + "\r\n", "does not fit one SMS"},
        // what the message record would cut must not go out as another
        // number or a shortened text
        {"number over 20", "bob,05321234567890123456789,d,hi\r\n", "not a phone number"},
        {"bulk text over 160", "[Bulk],0532,d," + QByteArray(200, 'a') + "\r\n", "does not fit one SMS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        const qsizetype logged = logText().size();
        put(S(u"1.dat"), platform::codepage::toAnsi(QString::fromUtf8(c.line)));
        put(S(u"2.dat"), "bob,0532,d,next\r\n");

        EXPECT_EQ(pass(), QStringList{S(u"2.dat")});
        EXPECT_EQ(Entries(unsent()), QStringList({S(u"1.dat.failed"), S(u"2.dat")}));
        EXPECT_EQ(Entries(sent()), QStringList());
        const QByteArray entry = logText().mid(logged);
        EXPECT_TRUE(entry.contains("1.dat cannot be sent") && entry.contains(c.reason) && entry.contains("1.dat.failed"))
            << entry.constData();
        QFile::remove(unsent(S(u"1.dat.failed")));
        QFile::remove(unsent(S(u"2.dat")));
    }
}

TEST_F(OutgoingQueueTest, UnreadableFileIsSetAsideOnceAndThePassGoesOn)
{
    put(S(u"1.dat"), QByteArray());
    put(S(u"1.dat.unreadable"), "an earlier one");
    put(S(u"2.dat"), "bob,0532,d,behind it\r\n");

    EXPECT_EQ(pass(), QStringList{S(u"2.dat")});
    EXPECT_EQ(Entries(unsent()), QStringList({S(u"1.dat.unreadable"), S(u"1.dat.unreadable-2"), S(u"2.dat")}));
    EXPECT_EQ(ReadAll(unsent(S(u"1.dat.unreadable"))), QByteArray("an earlier one"));
    const QByteArray logged = logText();
    EXPECT_EQ(logged.count("Procedure: ReadUnsentFile"), 1) << logged.constData();
    EXPECT_TRUE(logged.contains("Cannot read 1.dat")) << logged.constData();
    EXPECT_TRUE(logged.contains("1.dat.unreadable-2")) << logged.constData();

    put(S(u"3.dat"), "bob,0532,d,later\r\n");
    EXPECT_EQ(pass(), QStringList{S(u"3.dat")});
    EXPECT_EQ(logText(), logged);
}

// Only a regular file of text is a message: a link (which may lead to any
// file the service can read) or a binary file is set aside, never sent or
// moved to Sent.
TEST_F(OutgoingQueueTest, LinksAndFilesThatAreNotTextAreSetAsideAsUnreadable)
{
    const QString elsewhere = folder.filePath(S(u"elsewhere.dat"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bob,0532,d,through a link\r\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere, unsent(S(u"1.dat"))));
    put(S(u"2.dat"), QByteArray("bob,0532,d,bin\0ary\x01\r\n", 21));
    put(S(u"3.dat"), "bob,0532,d,tab\tand text\r\n");

    EXPECT_EQ(pass(), QStringList{S(u"3.dat")});
    EXPECT_EQ(Entries(unsent()), QStringList({S(u"1.dat.unreadable"), S(u"2.dat.unreadable"), S(u"3.dat")}));
    EXPECT_EQ(Entries(sent()), QStringList());
    const QByteArray logged = logText();
    EXPECT_TRUE(logged.contains("1.dat is not a regular file")) << logged.constData();
    EXPECT_TRUE(logged.contains("2.dat is not a text file")) << logged.constData();
    EXPECT_TRUE(QFile::exists(elsewhere));
}

// The settings file is consulted once per pass, however many bulk files
// wait, and a change takes effect at the next pass.
TEST_F(OutgoingQueueTest, SendingWindowIsReadOncePerPass)
{
    QString window = closedWindow();
    int reads = 0;
    queue->SetSendingWindowReader([&] {
        ++reads;
        return window;
    });
    for (int i = 1; i <= 5; ++i)
        put(QStringLiteral("%1.dat").arg(i), "[Bulk],0532,d,bulk\r\n");
    put(S(u"6.dat"), "bob,0532,d,user\r\n");

    EXPECT_EQ(pass(), QStringList{S(u"6.dat")});
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(pass(), QStringList());
    EXPECT_EQ(reads, 2);
    window = S(u"00:00,23:59");
    EXPECT_EQ(pass(), QStringList{S(u"1.dat")});
    EXPECT_EQ(reads, 3);
}

TEST_F(OutgoingQueueTest, BulkFilesWaitOutsideTheWindowReadAtEachPass)
{
    setWindow(closedWindow());
    put(S(u"1.dat"), "[Bulk],0532,d,bulk one\r\n");
    put(S(u"2.dat"), "bob,0532,d,user\r\n");
    put(S(u"3.dat"), "[Bulk],0533,d,bulk two\r\n");
    put(S(u"4.dat"), "[bulk],0533,d,a user called [bulk]\r\n");

    EXPECT_EQ(pass(), QStringList{S(u"2.dat")});
    EXPECT_EQ(pass(), QStringList{S(u"4.dat")});
    EXPECT_EQ(pass(), QStringList());

    setWindow(S(u"00:00,23:59"));
    EXPECT_EQ(pass(), QStringList{S(u"1.dat")});
    EXPECT_EQ(pass(), QStringList{S(u"3.dat")});
}

TEST_F(OutgoingQueueTest, MissingUnsentFolderIsLogged)
{
    ASSERT_TRUE(QDir(unsent()).removeRecursively());
    EXPECT_EQ(pass(), QStringList());
    EXPECT_TRUE(logText().contains("Procedure: ReadUnsentFile"));
    EXPECT_TRUE(logText().contains(unsent().toUtf8()));
}

// Sends the modem has not started go back; their files never left Unsent,
// so the next start hands them over again.
TEST_F(OutgoingQueueTest, StopTakesBackWhatTheModemHasNotStarted)
{
    put(S(u"1.dat"), "bob,0532,d,one\r\n");
    put(S(u"2.dat"), "bob,0532,d,two\r\n");
    queue->ReadUnsentFile(modem.get());
    queue->ReadUnsentFile(modem.get());

    queue->Stop();
    EXPECT_EQ(modem->TakeQueuedSends(), QStringList());
    EXPECT_EQ(pass(), QStringList());
    EXPECT_EQ(Entries(unsent()), QStringList({S(u"1.dat"), S(u"2.dat")}));

    restart();
    EXPECT_EQ(pass(), QStringList{S(u"1.dat")});
    EXPECT_EQ(pass(), QStringList{S(u"2.dat")});
}

TEST_F(OutgoingQueueTest, AnotherModemObjectGetsTheFilesAgain)
{
    put(S(u"1.dat"), "bob,0532,d,one\r\n");
    queue->ReadUnsentFile(modem.get());
    modem = std::make_unique<clsVorbex>();
    EXPECT_EQ(pass(), QStringList{S(u"1.dat")});
}

class OutgoingQueueSend : public OutgoingQueueTest {
protected:
    std::unique_ptr<SimulatedModem> sim;

    void SetUp() override
    {
        OutgoingQueueTest::SetUp();
        sim = std::make_unique<SimulatedModem>(folder);
        ASSERT_TRUE(sim->isReady());
        modem->OpenDevice(true);
    }
    // What the modem sent, as number and text.
    QList<QPair<QString, QString>> sentMessages() const
    {
        QList<QPair<QString, QString>> messages;
        for (const QByteArray &line : sim->sentLog().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            messages.append({o[S(u"number")].toString(), o[S(u"text")].toString()});
        }
        return messages;
    }
    // Ticks of the outgoing queue, and the modem's own timer, until a send
    // has come back.
    bool passAndSend()
    {
        QSignalSpy completed(modem.get(), &clsVorbex::SendCompleted);
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [this] { queue->ReadUnsentFile(modem.get()); });
        ticks.start(50);
        queue->ReadUnsentFile(modem.get());
        return completed.wait(20000 + 2 * static_cast<int>(clsVorbex::SendAnswerMs() + clsVorbex::RetrySpacingMs()));
    }
    // The service's two timers as they run, until `done` holds or the time
    // is out.
    bool runService(const std::function<bool()> &done, int timeoutMs)
    {
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [this] { queue->ReadUnsentFile(modem.get()); });
        ticks.start(static_cast<int>(vorbex::runtime::waitMs(8.0)));
        return QTest::qWaitFor(done, timeoutMs);
    }
};

TEST_F(OutgoingQueueSend, UserAndBulkTextsGoOutAndTheirFilesMoveToSent)
{
    put(S(u"1.dat"), "bob,+905551112233,24/01/02 10:11:12,hello\r\n");
    put(S(u"2.dat"), "[Bulk],05321234567,24/01/02 10:11:12,hi, there|second line\r\n");

    ASSERT_TRUE(passAndSend());
    EXPECT_EQ(Entries(sent()), QStringList{S(u"1.dat")});
    ASSERT_TRUE(passAndSend());
    EXPECT_EQ(Entries(sent()), QStringList({S(u"1.dat"), S(u"2.dat")}));
    EXPECT_EQ(Entries(unsent()), QStringList());
    ASSERT_TRUE(sim->waitForSent(2));
    EXPECT_EQ(sentMessages(), (QList<QPair<QString, QString>>{{S(u"+905551112233"), S(u"bob:hello")},
                                                             {S(u"05321234567"), S(u"hi, there\nsecond line")}}));
}

// A CR alone inside the line is a line break, not its end: the text after
// it goes out too.
TEST_F(OutgoingQueueSend, ACarriageReturnInsideTheLineIsALineBreak)
{
    put(S(u"1.dat"), "bob,0532,d,one\rtwo\r\r\n");

    ASSERT_TRUE(passAndSend());
    ASSERT_TRUE(sim->waitForSent(1));
    EXPECT_EQ(sentMessages(), (QList<QPair<QString, QString>>{{S(u"0532"), S(u"bob:one\ntwo")}}));
    EXPECT_EQ(Entries(sent()), QStringList{S(u"1.dat")});
}

// The message went out but its file cannot go to Sent: it is set aside, and
// neither a later tick nor a new start hands it over again.
TEST_F(OutgoingQueueSend, SentFileThatCannotMoveIsNeverHandedOverAgain)
{
    const struct {
        const char *what;
        std::function<void()> blockSent;
    } cases[] = {
        {"name taken in Sent",
         [this] {
             QFile f(sent(S(u"1.dat")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("older file\r\n");
         }},
        {"Sent missing", [this] { ASSERT_TRUE(QDir(sent()).removeRecursively()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        modem->OpenDevice(true);
        const qsizetype sentBefore = sentMessages().size();
        c.blockSent();
        put(S(u"1.dat"), "bob,0532,d,only once\r\n");

        ASSERT_TRUE(passAndSend());
        EXPECT_EQ(Entries(unsent()), QStringList{S(u"1.dat.done")});
        EXPECT_EQ(ReadAll(unsent(S(u"1.dat.done"))), QByteArray("bob,0532,d,only once\r\n"));
        EXPECT_TRUE(logText().contains("1.dat is dealt with but cannot be moved to Sent"));
        EXPECT_EQ(pass(), QStringList());
        restart();
        EXPECT_EQ(pass(), QStringList());
        ASSERT_TRUE(sim->waitForSent(static_cast<int>(sentBefore) + 1));
        EXPECT_EQ(sentMessages().size(), sentBefore + 1);

        QFile::remove(unsent(S(u"1.dat.done")));
        QFile::remove(sent(S(u"1.dat")));
        QDir(folder.path()).mkdir(S(u"Sent"));
    }
}

// A send the modem refuses or leaves unanswered stays in Unsent for a later
// tick, three tries in all, counted across a restart, each at least the
// spacing of tries after the one before, also across the restart; then it
// is set aside. Renamed back, it starts afresh. A send left unanswered may
// have gone out, and its retry says so.
// The modem's answer is written as it came, also where it holds what looks
// like a place for the file name or the try.
TEST_F(OutgoingQueueSend, ARefusalHoldingPercentSignsIsLoggedAsItCame)
{
    ASSERT_TRUE(sim->fault(S(u"refuse-bytes 3525302531"))); // "5%0%1"
    put(S(u"1.dat"), "bob,0532,d,not through\r\n");
    ASSERT_TRUE(passAndSend());
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("1.dat was not sent, try 1 of 3: the modem refused it: \"+CMS ERROR: 5%0%1\""))
        << log.constData();
}

TEST_F(OutgoingQueueSend, FailedSendIsTriedThreeTimesThenSetAside)
{
    vorbex::runtime::setClockScaleForTests(0.02); // the wait for an answer runs out in 2.4 s
    const struct {
        const char16_t *fault;
        const char16_t *logged; // %1: the try
        bool retryMayRepeat;
    } cases[] = {
        {u"refuse 500", u"1.dat was not sent, try %1 of 3: the modem refused it: \"+CMS ERROR: 500\"", false},
        {u"reset 6", u"1.dat may have gone out, try %1 of 3 without an answer: No result from the modem within 120 s", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.fault).toStdString());
        ASSERT_TRUE(sim->fault(S(c.fault)));
        const qsizetype logged = logText().size();
        const qsizetype sentBefore = sentMessages().size();
        put(S(u"1.dat"), "bob,0532,d,not through\r\n");
        for (int round = 1; round <= 2; ++round) {
            QElapsedTimer sinceTry;
            for (int attempt = 1; attempt <= OutgoingQueue::MaxTries; ++attempt) {
                if (attempt == 3) {
                    restart();
                    modem->OpenDevice(true);
                }
                ASSERT_TRUE(passAndSend()) << attempt;
                if (attempt >= 2) {
                    EXPECT_GE(sinceTry.elapsed(), clsVorbex::RetrySpacingMs());
                }
                sinceTry.start();
                const QByteArray entry = logText().mid(logged);
                EXPECT_TRUE(entry.contains(S(c.logged).arg(attempt).toUtf8())) << entry.constData();
                if (attempt < OutgoingQueue::MaxTries) {
                    EXPECT_EQ(Entries(unsent()), QStringList({S(u"1.dat"), S(u"1.dat.tries")}));
                }
            }
            EXPECT_EQ(Entries(unsent()), QStringList{S(u"1.dat.failed")});
            EXPECT_TRUE(logText().mid(logged).contains("It was set aside in Unsent as 1.dat.failed"));
            EXPECT_EQ(pass(), QStringList());
            // The administrator sends it again: three more tries.
            if (round == 1) {
                ASSERT_TRUE(QFile::rename(unsent(S(u"1.dat.failed")), unsent(S(u"1.dat"))));
            }
        }
        EXPECT_EQ(logText().mid(logged).count(S(c.logged).arg(1).toUtf8()), 2);
        // The retry after an unanswered try (not the one after the restart,
        // which knows nothing of it) says that the message may arrive twice.
        EXPECT_EQ(logText().mid(logged).count("1.dat is tried again; the first try may have gone out"), c.retryMayRepeat ? 2 : 0)
            << logText().mid(logged).constData();
        EXPECT_EQ(sentMessages().size(), sentBefore);

        // The modem takes sends again.
        ASSERT_TRUE(sim->fault(S(u"normal")));
        put(S(u"2.dat"), "bob,0532,d,through\r\n");
        ASSERT_TRUE(passAndSend());
        EXPECT_EQ(Entries(sent()), QStringList{S(u"2.dat")});
        ASSERT_TRUE(sim->waitForSent(static_cast<int>(sentBefore) + 1));
        EXPECT_EQ(sentMessages().mid(sentBefore), (QList<QPair<QString, QString>>{{S(u"0532"), S(u"bob:through")}}));
        QFile::remove(unsent(S(u"1.dat.failed")));
        QFile::remove(sent(S(u"2.dat")));
    }
}

// A count of tries that cannot be read back whole counts as the last try:
// one more failure sets the message aside, with both logged.
TEST_F(OutgoingQueueSend, BrokenCountOfTriesCountsAsTheLastTry)
{
    for (const QByteArray &broken : {QByteArray(), QByteArray("1"), QByteArray("x\r\n"), QByteArray("\0\0\0", 3)}) {
        SCOPED_TRACE(broken.toHex().toStdString());
        restart();
        modem->OpenDevice(true);
        ASSERT_TRUE(sim->fault(S(u"refuse 500")));
        const qsizetype logged = logText().size();
        put(S(u"1.dat"), "bob,0532,d,not through\r\n");
        put(S(u"1.dat.tries"), broken);
        ASSERT_TRUE(passAndSend());
        const QByteArray entry = logText().mid(logged);
        EXPECT_TRUE(entry.contains("The count of tries of 1.dat cannot be read back whole")) << entry.constData();
        EXPECT_TRUE(entry.contains("1.dat was not sent, try 3 of 3")) << entry.constData();
        EXPECT_EQ(Entries(unsent()), QStringList{S(u"1.dat.failed")});
        QFile::remove(unsent(S(u"1.dat.failed")));
    }
    ASSERT_TRUE(sim->fault(S(u"normal")));
}

// A busy network answers a send late, and the modem hears nothing else until
// it has answered. Every answer within the send's wait is taken as it comes,
// so each message goes out exactly once, whatever else is queued meanwhile,
// and no log line says one may have gone out; a late refusal counts as a try.
TEST_F(OutgoingQueueSend, LateAnswersSendEachMessageOnce)
{
    const struct {
        double lateSeconds; // on the library's clock
        bool refused;
    } cases[] = {{8, false}, {14, false}, {20, false}, {45, false}, {14, true}};
    const double scale = static_cast<double>(vorbex::runtime::waitMs(1000.0)) / 1e6;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lateSeconds);
        restart();
        modem->OpenDevice(true);
        const qsizetype logged = logText().size();
        const qsizetype sentBefore = sentMessages().size();
        ASSERT_TRUE(sim->fault(QStringLiteral("busy %1").arg(c.lateSeconds * scale)));
        if (c.refused) {
            ASSERT_TRUE(sim->fault(S(u"refuse 500")));
        }
        const QStringList names{S(u"1.dat"), S(u"2.dat"), S(u"3.dat")};
        for (const QString &name : names)
            put(name, "bob,0532,d,late " + name.toLatin1() + "\r\n");
        QSignalSpy completed(modem.get(), &clsVorbex::SendCompleted);
        // Polls as the service makes them.
        QTimer polls;
        QObject::connect(&polls, &QTimer::timeout, [this] {
            if (!modem->ReceiveWaiting())
                modem->CommandReceiveMessage(1);
        });
        polls.start(static_cast<int>(vorbex::runtime::waitMs(24.0)));
        if (c.refused) {
            ASSERT_TRUE(runService([&] { return completed.size() >= 1; }, 60000));
            EXPECT_EQ(completed.at(0).at(1).value<clsVorbex::SendResult>(), clsVorbex::SendResult::Refused);
            EXPECT_TRUE(logText().mid(logged).contains("1.dat was not sent, try 1 of 3: the modem refused it: \"+CMS ERROR: 500\""))
                << logText().mid(logged).constData();
            ASSERT_TRUE(sim->fault(S(u"normal")));
            ASSERT_TRUE(sim->fault(QStringLiteral("busy %1").arg(c.lateSeconds * scale)));
        }
        ASSERT_TRUE(runService([&] { return Entries(sent()).size() == names.size(); }, 120000))
            << logText().mid(logged).constData();
        polls.stop();
        EXPECT_EQ(Entries(unsent()), QStringList());
        QStringList texts;
        for (const auto &m : sentMessages().mid(sentBefore))
            texts << m.second;
        texts.sort();
        EXPECT_EQ(texts, QStringList({S(u"bob:late 1.dat"), S(u"bob:late 2.dat"), S(u"bob:late 3.dat")}));
        const QByteArray entry = logText().mid(logged);
        EXPECT_FALSE(entry.contains("may have gone out")) << entry.constData();
        EXPECT_EQ(entry.contains("was not sent"), c.refused) << entry.constData();
        for (const QString &name : names)
            QFile::remove(sent(name));
        ASSERT_TRUE(sim->fault(S(u"normal")));
    }
}

// A busy modem answering 90 s late: its answer is waited for, and the
// message goes out once. A modem that answers other commands meanwhile
// ("slow") is not asked anything else either. One that answers only after
// the wait is over: the send counts as one that may have gone out, its
// retry goes with that said, and the late answer is logged as the dropped
// send's: at most one more copy, and the log names it.
TEST_F(OutgoingQueueSend, LateAnswerIsTakenWhenItComes)
{
    const double scale = static_cast<double>(vorbex::runtime::waitMs(1000.0)) / 1e6;
    const struct {
        const char *fault;
        int lateSeconds;
        bool mayRepeat;
    } cases[] = {{"busy", 90, false}, {"slow", 90, false}, {"slow", 130, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.lateSeconds));
        restart();
        modem->OpenDevice(true);
        const qsizetype logged = logText().size();
        const qsizetype sentBefore = sentMessages().size();
        ASSERT_TRUE(sim->fault(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.fault)).arg(c.lateSeconds * scale)));
        QObject::connect(modem.get(), &clsVorbex::SendCompleted, [this](const QString &, clsVorbex::SendResult result) {
            if (result == clsVorbex::SendResult::Unanswered)
                sim->fault(S(u"normal"), 0);
        });
        put(S(u"1.dat"), "bob,0532,d,very late\r\n");
        ASSERT_TRUE(runService([&] { return Entries(sent()) == QStringList{S(u"1.dat")}; }, 120000)) << logText().constData();
        const QByteArray log = logText().mid(logged);
        const qsizetype copies = sentMessages().size() - sentBefore;
        if (c.mayRepeat) {
            EXPECT_TRUE(log.contains("1.dat may have gone out, try 1 of 3")) << log.constData();
            EXPECT_TRUE(log.contains("1.dat is tried again; the first try may have gone out")) << log.constData();
            ASSERT_TRUE(QTest::qWaitFor([&] { return logText().mid(logged).contains("reported as dropped"); }, 30000));
            EXPECT_TRUE(logText().mid(logged).contains("the message named in the last \"may have gone out\" line went out (1.dat)"));
            EXPECT_LE(copies, 2);
        } else {
            EXPECT_FALSE(log.contains("may have gone out")) << log.constData();
            EXPECT_EQ(copies, 1);
        }
        EXPECT_EQ(Entries(unsent()), QStringList());
        QFile::remove(sent(S(u"1.dat")));
        ASSERT_TRUE(sim->fault(S(u"normal")));
    }
}

// "<name>.tries": the count, then at most one line of each kind; anything
// else is not a whole record.
TEST(TriesRecord, TextAndBack)
{
    const QDateTime at = QDateTime(QDate(2026, 12, 12), QTime(16, 5, 9), QTimeZone::utc());
    const struct {
        const char *text;
        bool whole;
        int count;
        bool goingOut;
        bool notBefore;
    } cases[] = {
        {"0\r\n", true, 0, false, false},
        {"2\r\n", true, 2, false, false},
        {"1\r\ngoing-out 2026-12-12T16:05:09Z\r\n", true, 1, true, false},
        {"1\r\nnot-before 2026-12-12T16:05:09Z\r\n", true, 1, false, true},
        {"1\r\ngoing-out 2026-12-12T16:05:09Z\r\nnot-before 2026-12-12T16:05:09Z\r\n", true, 1, true, true},
        {"", false, 0, false, false},
        {"1", false, 0, false, false},
        {"1\n", false, 0, false, false},
        {"-1\r\n", false, 0, false, false},
        {"01\r\n", false, 0, false, false},
        {"1\r\ngoing-out 2026-12-12 16:05:09\r\n", false, 0, false, false},
        {"1\r\ngoing-out 2026-12-12T16:05:09Z\r\ngoing-out 2026-12-12T16:05:09Z\r\n", false, 0, false, false},
        {"1\r\nsent 2026-12-12T16:05:09Z\r\n", false, 0, false, false},
        {"1\r\ngoing-out 2026-12-12T16:05:09Z\n", false, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto record = OutgoingQueue::ReadTriesText(QByteArray(c.text));
        ASSERT_EQ(record.has_value(), c.whole);
        if (!c.whole)
            continue;
        EXPECT_EQ(record->count, c.count);
        EXPECT_EQ(record->goingOut, c.goingOut ? at : QDateTime());
        EXPECT_EQ(record->notBefore, c.notBefore ? at : QDateTime());
        EXPECT_EQ(OutgoingQueue::TriesText(*record), QByteArray(c.text));
    }
}

// The service ended while a message was going out, and the modem has no
// answer for it: the line is brought in step before anything else goes,
// the message counts one try that may have gone out, and goes again only
// after the spacing of tries, saying so. A message waiting for its next
// try after a restart waits out what is left of the spacing, and no more
// than the spacing when the clock was set back.
TEST_F(OutgoingQueueSend, RecordAtTheStartIsSettledBeforeAnythingElse)
{
    vorbex::runtime::setClockScaleForTests(0.05);
    const QByteArray goingOut = "0\r\ngoing-out " + QDateTime::currentDateTimeUtc().toString(S(u"yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1() + "\r\n";
    const QByteArray farOff = "1\r\nnot-before " + QDateTime::currentDateTimeUtc().addDays(1).toString(S(u"yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1() + "\r\n";
    put(S(u"1.dat"), "bob,0532,d,going out at the crash\r\n");
    put(S(u"1.dat.tries"), goingOut);
    put(S(u"2.dat"), "bob,0532,d,set back\r\n");
    put(S(u"2.dat.tries"), farOff);
    put(S(u"3.dat"), "bob,0532,d,next\r\n");
    restart();
    modem->OpenDevice(true);
    QSignalSpy completed(modem.get(), &clsVorbex::SendCompleted);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(runService([&] { return Entries(sent()).size() == 3; }, 60000)) << logText().constData();
    EXPECT_LT(clock.elapsed(), 10 * clsVorbex::RetrySpacingMs()) << "the clock set back held 2.dat";
    ASSERT_GE(completed.size(), 4) << logText().constData();
    EXPECT_EQ(completed[0][0].toString(), S(u"1.dat"));
    EXPECT_EQ(completed[0][1].value<clsVorbex::SendResult>(), clsVorbex::SendResult::Unanswered);
    EXPECT_EQ(completed[1][0].toString(), S(u"3.dat"));
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("1.dat was going out when the service ended")) << log.constData();
    EXPECT_TRUE(log.contains("1.dat may have gone out, try 1 of 3")) << log.constData();
    EXPECT_TRUE(log.contains("1.dat is tried again; the first try may have gone out")) << log.constData();
    QStringList texts;
    for (const auto &m : sentMessages())
        texts << m.second;
    texts.sort();
    EXPECT_EQ(texts, QStringList({S(u"bob:going out at the crash"), S(u"bob:next"), S(u"bob:set back")}))
        << log.constData();
}

// A message whose going out cannot be recorded is not written to the
// modem: without the record a crash would leave its fate unknown.
TEST_F(OutgoingQueueSend, MessageThatCannotBeRecordedAsGoingOutIsNotWritten)
{
    put(S(u"1.dat"), "bob,0532,d,unrecorded\r\n");
    ASSERT_TRUE(QDir(unsent()).mkdir(S(u"1.dat.tries")));
    ASSERT_TRUE(passAndSend());
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("Cannot record that 1.dat is going out")) << log.constData();
    EXPECT_TRUE(log.contains("1.dat was not sent, try 3 of 3: it could not be recorded as going out")) << log.constData();
    EXPECT_TRUE(Entries(unsent()).contains(S(u"1.dat.failed")));
    EXPECT_TRUE(sentMessages().isEmpty());
    put(S(u"2.dat"), "bob,0532,d,recorded\r\n");
    ASSERT_TRUE(passAndSend());
    EXPECT_EQ(Entries(sent()), QStringList{S(u"2.dat")});
}

// An answer moves only the file whose send it answers: one renamed back
// from ".failed" but not handed over again stays.
TEST_F(OutgoingQueueTest, AnswerForAFileNotHandedOverMovesNothing)
{
    queue->ReadUnsentFile(modem.get()); // takes the modem into use
    put(S(u"1.dat"), "bob,0532,d,renamed back\r\n");
    Q_EMIT modem->SendCompleted(S(u"1.dat"), clsVorbex::SendResult::Accepted, S(u"+CMGS: 4"));
    EXPECT_EQ(Entries(unsent()), QStringList{S(u"1.dat")});
    EXPECT_EQ(Entries(sent()), QStringList());
}

// The stop comes while the modem runs a send, as it does when the stop
// signal is handled inside the modem's wait: that send finishes and its file
// moves to Sent; the one behind it stays in Unsent.
TEST_F(OutgoingQueueSend, StopDuringASendLetsItFinish)
{
    put(S(u"1.dat"), "bob,0532,d,running\r\n");
    put(S(u"2.dat"), "bob,0532,d,waiting\r\n");
    queue->ReadUnsentFile(modem.get());

    bool busy = false;
    int waiting = 0;
    QTimer::singleShot(0, [&] {
        busy = modem->IsBusy();
        // the next tick hands the second one over, to wait behind the first
        queue->ReadUnsentFile(modem.get());
        waiting = modem->SendsWaiting();
        queue->Stop();
    });
    modem->CheckSMSQueue();

    EXPECT_TRUE(busy);
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(Entries(sent()), QStringList{S(u"1.dat")});
    EXPECT_TRUE(logText().contains("1.dat went out: the modem took it while the service was stopping")) << logText().constData();
    EXPECT_EQ(Entries(unsent()), QStringList{S(u"2.dat")});
    EXPECT_EQ(modem->TakeQueuedSends(), QStringList());
    ASSERT_TRUE(sim->waitForSent(1));
    EXPECT_EQ(sentMessages(), (QList<QPair<QString, QString>>{{S(u"0532"), S(u"bob:running")}}));
}

} // namespace
