/*
 * Checks LogWriter's numbering, rotation and error paths, and the log-safe text functions against
 * a table of inputs. Each writer test closes the log before reading the file back. The error tests
 * expect an Error whose description names the file's full path.
 */
#include "platform/error.h"
#include "platform/logwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::LogWriter;

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be read gives an empty array, so the checks below fail instead of the
    // test crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(LogWriter, AppendsEachBlockWithItsNumber)
{
    QTemporaryDir dir;
    LogWriter log;
    log.setLogFolder(dir.path());
    log.setLogName(QStringLiteral("Test.log"));
    int number = 0;
    log.WriteLines({QStringLiteral("first")}, number);
    number = 53;
    log.WriteLines({QStringLiteral("second"), QStringLiteral("third")}, number);
    log.CloseLog();
    const QByteArray text = readAll(dir.filePath(QStringLiteral("Test.log")));
    // The "\n" after each block is the sink's line ending. The timestamp before "(0)" is not
    // checked.
    EXPECT_TRUE(text.contains("(0) first\n")) << text.constData();
    EXPECT_TRUE(text.contains("(53) second\nthird\n")) << text.constData();
    EXPECT_LT(text.indexOf("first"), text.indexOf("second"));
}

TEST(LogWriter, RotatesPastTheSizeLimitAndKeepsTheNewest)
{
    QTemporaryDir dir;
    LogWriter log;
    log.setLogFolder(dir.path());
    log.setLogName(QStringLiteral("Svc.log"));
    log.setLogMaxSize(10240);
    int number = 0;
    for (int i = 0; i < 400; ++i)
        log.WriteLines({QStringLiteral("entry %1 ").arg(i) + QString(40, QLatin1Char('x'))}, number);
    log.CloseLog();
    EXPECT_LE(QFileInfo(dir.filePath(QStringLiteral("Svc.log"))).size(), 10240);
    EXPECT_TRUE(readAll(dir.filePath(QStringLiteral("Svc.log"))).contains("entry 399 "));
    // The first rotated file takes its index before the extension.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Svc.1.log"))));
}

TEST(LogWriter, UnwritableFolderRaisesNamingTheFile)
{
    LogWriter log;
    log.setLogFolder(QStringLiteral("/proc/no-such-folder"));
    log.setLogName(QStringLiteral("x.log"));
    int number = 0;
    try {
        log.WriteLines({QStringLiteral("x")}, number);
        // FAIL() returns from the test, so it is reached only when WriteLines did not throw.
        FAIL() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("/proc/no-such-folder/x.log")));
    }
}

TEST(LogWriter, FailedWriteRaisesNamingTheFile)
{
    // /dev/full opens but fails every write, so this test reaches the write-error path rather than
    // the open path. Systems without /dev/full skip it.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    LogWriter log;
    log.setLogFolder(QStringLiteral("/dev"));
    log.setLogName(QStringLiteral("full"));
    int number = 0;
    try {
        log.WriteLines({QStringLiteral("x")}, number);
        FAIL() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("/dev/full"))) << e.description().toStdString();
    }
}

// Whatever a client or a modem sends, a log line keeps to one line of
// printable text, and a quoted value cannot close its quotes.
TEST(LogSafeText, EveryCharacterThatDoesNotPrintBecomesAQuestionMark)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        QString text;
        QString line;
        QString quoted;
    } cases[] = {
        {QStringLiteral("plain ğüşİı"), QStringLiteral("plain ğüşİı"), QStringLiteral("\"plain ğüşİı\"")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a??b"), QStringLiteral("\"a??b\"")},
        {QString(QChar(0)) + QStringLiteral("\x1b[2J\x7f"), QStringLiteral("??[2J?"), QStringLiteral("\"??[2J?\"")},
        {QStringLiteral("a\u0085b\u2028c\u2029d"), QStringLiteral("a?b?c?d"), QStringLiteral("\"a?b?c?d\"")},
        // A right-to-left override would turn the rest of the line around.
        {QStringLiteral("x\u202Ey"), QStringLiteral("x?y"), QStringLiteral("\"x?y\"")},
        {QStringLiteral("say \"hi\" \\o/"), QStringLiteral("say \"hi\" \\o/"), QStringLiteral("\"say \\\"hi\\\" \\\\o/\"")},
        {emoji, emoji, QLatin1Char('"') + emoji + QLatin1Char('"')},
        {QString(QChar(0xD83D)) + QLatin1Char('x'), QStringLiteral("?x"), QStringLiteral("\"?x\"")},
    };
    // The line form and the quoted form differ only by the surrounding quotes and the backslashes
    // put before quotes and backslashes.
    for (const auto &c : cases) {
        EXPECT_EQ(platform::LogSafeLine(c.text), c.line) << c.text.toStdString();
        EXPECT_EQ(platform::LogQuoted(c.text), c.quoted) << c.text.toStdString();
    }
}

TEST(LogSafeText, ALongValueIsCutInsideItsQuotes)
{
    // Seventy characters exceed the default of 64 shown, so the quoted value holds 64 characters
    // then "...". A value exactly as long as `shown` is not cut.
    EXPECT_EQ(platform::LogQuoted(QString(70, QLatin1Char('a'))), QStringLiteral("\"") + QString(64, QLatin1Char('a')) + QStringLiteral("...\""));
    EXPECT_EQ(platform::LogQuoted(QStringLiteral("abcdef"), 3), QStringLiteral("\"abc...\""));
    EXPECT_EQ(platform::LogQuoted(QStringLiteral("abc"), 3), QStringLiteral("\"abc\""));
}
