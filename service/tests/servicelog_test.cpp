// The service log on a real log file: what an entry's lines may hold, and
// the budget of lines that clients can cause.
#include "files.h"
#include "servicelog.h"

#include "platform/logwriter.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ServiceLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logFile.setLogFolder(folder.path());
        logFile.setLogName(QStringLiteral("TalvinorSMSSvc.log"));
    }
    QString LogText() const { return QString::fromUtf8(ReadAll(logFile.logPath())); }

    QTemporaryDir folder;
    platform::LogWriter logFile;
    ServiceLog log{logFile};
};

} // namespace

// Only the joins of an entry's lines break a line: whatever a line holds
// turns into printable text.
TEST_F(ServiceLogTest, EachLineOfAnEntryIsMadePrintable)
{
    const struct {
        QStringList lines;
        const char16_t *written;
    } cases[] = {
        {{QStringLiteral("plain"), QStringLiteral("Procedure: Action")}, u"plain\r\nProcedure: Action\n"},
        {{QStringLiteral("one\r\n2026-01-01 00:00:00 (0) forged"), QString()}, u"one??2026-01-01 00:00:00 (0) forged\r\n\n"},
        {{QString(QChar(0)) + QStringLiteral("\x1b[2J\x7f\u0085\u2028\u2029 \"q\" \\")}, u"??[2J???? \"q\" \\\n"},
    };
    for (const auto &c : cases) {
        const qsizetype before = LogText().size();
        log.LogEvent(1, 109, c.lines);
        const QString entry = LogText().mid(before);
        EXPECT_TRUE(entry.endsWith(QStringLiteral(") ") + QString::fromUtf16(c.written))) << qPrintable(entry);
    }
}

// Ten lines an interval are written; the rest are counted into one summary
// at its end, and the next interval has its ten again.
TEST_F(ServiceLogTest, ClientLinesPastTheBudgetAreCountedIntoOneSummary)
{
    ClientReports reports(log, 300);
    for (int i = 0; i < 15; ++i)
        reports.Report(ClientReports::Kind::FailedRequest, QStringLiteral("failure %1").arg(i), QStringLiteral("ExecuteCommand"));
    reports.Report(ClientReports::Kind::DroppedRequests, QStringLiteral("dropped"), QStringLiteral("wsckTcpServer_Close"), 40);
    reports.RefusedLogin(QStringLiteral("192.0.2.1"), QStringLiteral("root"));
    reports.Blocked(QStringLiteral("blocked"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("failure 9\r\n")));
    EXPECT_FALSE(LogText().contains(QStringLiteral("failure 10\r\n")));
    EXPECT_FALSE(LogText().contains(QStringLiteral("counted only")));

    const QString summary = QStringLiteral(
        "Past the 10 lines that clients may cause in 0.3 s, counted only: 1 refused login(s) from 1 address(es), the "
        "most from 192.0.2.1 (1); the user names most refused: \"root\" (1); 1 address(es) newly blocked; 5 failed "
        "request(s); 40 request(s) dropped on 1 connection(s) that closed before they could run\r\nProcedure: "
        "ExecuteCommand");
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogText().contains(summary); }, 5000)) << qPrintable(LogText());

    // A new interval: an address's first refusal is written, its next ones
    // counted.
    reports.RefusedLogin(QStringLiteral("192.0.2.2"), QStringLiteral("admin"));
    reports.RefusedLogin(QStringLiteral("192.0.2.2"), QStringLiteral("admin"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Refused login from 192.0.2.2 for user \"admin\"\r\n")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogText().contains(QStringLiteral("1 refused login(s) from 1 address(es), the most from 192.0.2.2 (1)")); }, 5000))
        << qPrintable(LogText());
    EXPECT_EQ(LogText().count(QStringLiteral("counted only")), 2);
}
