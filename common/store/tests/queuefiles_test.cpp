// The message line, the two records, queue file names and contents, and
// the files themselves: listing, reading, safe creation and moves.
#include "store/queuefiles.h"

#include "files.h"
#include "text.h"

#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

// Found by argument-dependent lookup, so beside SmsRecord.
static void PrintTo(const SmsRecord &r, std::ostream *os)
{
    *os << '[' << r.Whose.toStdString() << "][" << r.Number.toStdString() << "][" << r.MessageDate.toStdString()
        << "][" << r.Message.toStdString() << ']';
}

// Defined beside SmsRecord like PrintTo, so EXPECT_EQ can compare whole records; two records are
// equal only when all four fields are.
static bool operator==(const SmsRecord &a, const SmsRecord &b)
{
    return a.Whose == b.Whose && a.Number == b.Number && a.MessageDate == b.MessageDate && a.Message == b.Message;
}

namespace {

TEST(SmsRecordLine, ReadsFourFields)
{
    const struct {
        std::u16string_view line;
        // An empty brace list is a record with all four fields empty, which the line ",,," and
        // each line of fewer than four fields must give.
        SmsRecord fields;
    } cases[] = {
        {u"bob,+905551112233,24/01/02 10:11:12,hello", {S(u"bob"), S(u"+905551112233"), S(u"24/01/02 10:11:12"), S(u"hello")}},
        // the split stops after the third comma; "|" is an ordinary character
        {u"bob,123,d,one, two,, three|four", {S(u"bob"), S(u"123"), S(u"d"), S(u"one, two,, three|four")}},
        // only blanks at the ends of each field go
        {u"  bob  ,  123 , d ,  two  blanks  ", {S(u"bob"), S(u"123"), S(u"d"), S(u"two  blanks")}},
        {u"\tbob,123,d,text\t", {S(u"\tbob"), S(u"123"), S(u"d"), S(u"text\t")}},
        {u"[Bulk],123,d,", {S(u"[Bulk]"), S(u"123"), S(u"d"), QString()}},
        {u",,,", {}},
        // fewer than four fields: all four are empty
        {u"bob,123,hello", {}},
        {u"bob", {}},
        {u"", {}},
    };
    // Each line is read into a record and compared whole; the line itself is streamed so that a
    // failure names its case.
    for (const auto &c : cases)
        EXPECT_EQ(ReadSmsRecord(S(c.line)), c.fields) << S(c.line).toStdString();
}

TEST(SmsRecordLine, WritesLineBreaksAsBars)
{
    const SmsRecord record{S(u"bob"), S(u"123"), S(u"24/01/02 10:11:12"), S(u"one\r\ntwo\nthree\rfour, five")};
    // A CR LF pair, a lone LF and a lone CR each become one bar, so "one\r\ntwo" gives "one|two",
    // not "one||two"; the comma inside the text stays as it is.
    const QString line = SmsRecordLine(record);
    EXPECT_EQ(line, S(u"bob,123,24/01/02 10:11:12,one|two|three|four, five"));
    // Reading the line back keeps the bars: the text returns with bars, not with its line breaks.
    const SmsRecord back = ReadSmsRecord(line);
    EXPECT_EQ(back.Whose, record.Whose);
    EXPECT_EQ(back.Message, S(u"one|two|three|four, five"));
}

// A sender's name (an alphanumeric sender such as "Bank,Inc") may hold a
// comma; in the line it would shift the fields and mix the number into the
// date and the text.
TEST(SmsRecordLine, CommaOutsideTheTextDoesNotShiftTheFields)
{
    const SmsRecord record{S(u"bob"), S(u"Bank,Inc"), S(u"24/01/02 10:11:12"), S(u"a, b")};
    const SmsRecord back = ReadSmsRecord(SmsRecordLine(record));
    EXPECT_EQ(back.Whose, S(u"bob"));
    // The comma in the number is written as a blank, so "Bank,Inc" comes back as "Bank Inc" and
    // the date and the text keep their places.
    EXPECT_EQ(back.Number, S(u"Bank Inc"));
    EXPECT_EQ(back.MessageDate, S(u"24/01/02 10:11:12"));
    EXPECT_EQ(back.Message, S(u"a, b"));
}

TEST(Records, PropertiesKeepTheirLeadingCharacters)
{
    clsSMSsvc out;
    clsSMS in;
    // Each row pairs a setter with its getter on one of the two records, with the most characters
    // that property keeps.
    const struct {
        const char *name;
        std::function<void(const QString &)> set;
        std::function<QString()> get;
        qsizetype max;
    } properties[] = {
        {"clsSMSsvc.Number", [&](const QString &v) { out.setNumber(v); }, [&] { return out.Number(); }, 20},
        {"clsSMSsvc.Message", [&](const QString &v) { out.setMessage(v); }, [&] { return out.Message(); }, 160},
        {"clsSMSsvc.MessageDate", [&](const QString &v) { out.setMessageDate(v); }, [&] { return out.MessageDate(); }, 20},
        {"clsSMSsvc.Whose", [&](const QString &v) { out.setWhose(v); }, [&] { return out.Whose(); }, 25},
        {"clsSMS.UserListModAc", [&](const QString &v) { in.setUserListModAc(v); }, [&] { return in.UserListModAc(); }, 20},
        {"clsSMS.UserListPass", [&](const QString &v) { in.setUserListPass(v); }, [&] { return in.UserListPass(); }, 32},
        {"clsSMS.UserListName", [&](const QString &v) { in.setUserListName(v); }, [&] { return in.UserListName(); }, 20},
        {"clsSMS.UserListUsername", [&](const QString &v) { in.setUserListUsername(v); },
         [&] { return in.UserListUsername(); }, 20},
        {"clsSMS.Number", [&](const QString &v) { in.setNumber(v); }, [&] { return in.Number(); }, 20},
        {"clsSMS.Message", [&](const QString &v) { in.setMessage(v); }, [&] { return in.Message(); }, 160},
        {"clsSMS.MessageDate", [&](const QString &v) { in.setMessageDate(v); }, [&] { return in.MessageDate(); }, 20},
        {"clsSMS.Whose", [&](const QString &v) { in.setWhose(v); }, [&] { return in.Whose(); }, 25},
        {"clsSMS.Ffname", [&](const QString &v) { in.setFfname(v); }, [&] { return in.Ffname(); }, 25},
    };
    // 200 letters cycling from a to z, longer than the largest limit of 160, so every property
    // must cut it.
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QChar(u'a' + i % 26);
    for (const auto &p : properties) {
        p.set(text);
        // An over-long value keeps its first limit characters; one of exactly the limit is kept
        // whole; a short value then replaces the longer one entirely.
        EXPECT_EQ(p.get(), text.left(p.max)) << p.name;
        p.set(text.left(p.max));
        EXPECT_EQ(p.get(), text.left(p.max)) << p.name;
        p.set(S(u"short"));
        EXPECT_EQ(p.get(), S(u"short")) << p.name;
    }
}

TEST(Records, FilledFromALine)
{
    // The 30-character name is cut to the 25 that Whose keeps, and the 200-character text to the
    // 160 that Message keeps.
    clsSMSsvc out = NewSMS();
    FillRecord(out, ReadSmsRecord(S(u"a-user-name-of-30-characters!!,123,d,") + QString(200, QLatin1Char('x'))));
    EXPECT_EQ(out.Whose(), S(u"a-user-name-of-30-charact"));
    EXPECT_EQ(out.Message(), QString(160, QLatin1Char('x')));
}

TEST(Records, ClearEmptiesTheDateOnly)
{
    clsSMS sms = NewSMStcp();
    FillRecord(sms, ReadSmsRecord(S(u"bob,123,24/01/02 10:11:12,hi")));
    sms.setFfname(S(u"inc_240102101112.dat"));
    // Clear empties only the date: the sender, the number, the text and the file name all survive
    // it.
    sms.Clear();
    EXPECT_EQ(sms.MessageDate(), QString());
    EXPECT_EQ(sms.Whose(), S(u"bob"));
    EXPECT_EQ(sms.Number(), S(u"123"));
    EXPECT_EQ(sms.Message(), S(u"hi"));
    EXPECT_EQ(sms.Ffname(), S(u"inc_240102101112.dat"));
}

TEST(QueueFileNames, StampAndNames)
{
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5));
    // The stamp is a two-digit year, then month, day, hour, minute and second: 2024-01-02 03:04:05
    // gives 240102030405.
    EXPECT_EQ(FileStamp(when), S(u"240102030405"));
    // An unsent name is the stamp with the given hex digits and ".dat" after it; an incoming name
    // puts "inc_" before the stamp.
    EXPECT_EQ(UnsentFileName(FileStamp(when), S(u"0AFF")), S(u"2401020304050AFF.dat"));
    EXPECT_EQ(IncomingFileName(FileStamp(when)), S(u"inc_240102030405.dat"));
}

TEST(QueueFileNames, RandomBytesAreTwoUpperCaseHexDigitsEach)
{
    // A fixed seed makes every run draw the same bytes.
    QRandomGenerator random(7);
    const QRegularExpression pair(QStringLiteral("^[0-9A-F]{2}$"));
    bool padded = false;
    for (int i = 0; i < 2000; ++i) {
        const QString digits = RandomHexBytes(random, 1);
        ASSERT_TRUE(pair.match(digits).hasMatch()) << digits.toStdString();
        // A byte below 16 must still give two digits with a leading 0; among 2000 draws at least
        // one such byte must turn up.
        padded = padded || digits.startsWith(QLatin1Char('0'));
    }
    EXPECT_TRUE(padded);
    EXPECT_EQ(RandomHexBytes(random, 8).size(), 16);
}

TEST(QueueFileContent, SingleByteCodePage)
{
    // Text is written one byte per character in a single-byte code page, and a character outside
    // it, such as 中, becomes "?"; unsent content ends in CR LF, while incoming content has no line
    // end.
    EXPECT_EQ(UnsentFileContent(S(u"şahin,1,d,é€ 中")), QByteArray("\xFE" "ahin,1,d,\xE9\x80 ?\r\n"));
    EXPECT_EQ(IncomingFileContent(S(u"Moderator,1,d,ğ")), QByteArray("Moderator,1,d,\xF0"));
}

// Each test gets a fresh temporary folder, which is removed with the fixture.
class QueueFolderFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

TEST_F(QueueFolderFiles, ListingTakesDatFilesInNameOrder)
{
    // Only names ending in ".dat", in any case, are listed, in plain character order:
    // "240101000000FFFF" comes before "2401010000010000" because their twelfth characters are 0
    // and 1.
    for (const char16_t *name : {u"2401010000010000.dat", u"240101000000FFFF.dat", u"a.DAT", u"c.txt", u".1-1.tmp",
                                 u"d.dat.unreadable", u"e.data", u"datfile"})
        WriteRaw(path(S(name)), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir(S(u"f.dat")));
    // The folder f.dat is left out, while the link g.dat to the file c.txt is listed.
    ASSERT_TRUE(QFile::link(path(S(u"c.txt")), path(S(u"g.dat"))));
    EXPECT_EQ(ListQueueFiles(dir.path()),
              QStringList({S(u"240101000000FFFF.dat"), S(u"2401010000010000.dat"), S(u"a.DAT"), S(u"g.dat")}));
}

TEST_F(QueueFolderFiles, ListingAMissingFolderRaises)
{
    try {
        // A missing folder raises ErrPathNotFound, with the folder's path in the description.
        ListQueueFiles(path(S(u"Unsent")));
        FAIL() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::ErrPathNotFound);
        EXPECT_TRUE(e.description().contains(path(S(u"Unsent"))));
    }
}

// The client's message store ends the first line at CR or LF; the
// service's queue readers end it at LF only, with the CRs before it, and
// keep a CR inside the line as a line break.
TEST_F(QueueFolderFiles, FirstLine)
{
    // A line of 5000 characters comes back whole from both readers.
    const QByteArray longLine(5000, 'x');
    // firstLine is what ReadFirstLine gives and queueLine what ReadQueueLine gives; a lone CR
    // becomes a bar only in the latter, and the CRs just before the LF or the end are dropped.
    const struct {
        QByteArray content;
        QString firstLine;
        QString queueLine;
    } cases[] = {
        {"bob,1,d,hi\r\nsecond\r\n", S(u"bob,1,d,hi"), S(u"bob,1,d,hi")},
        {"no line end", S(u"no line end"), S(u"no line end")},
        {"lf\nnext", S(u"lf"), S(u"lf")},
        {"cr\rnext", S(u"cr"), S(u"cr|next")},
        {"\r\nrest", QString(), QString()},
        {"\n", QString(), QString()},
        {"\xFE\xF0\r\n", S(u"şğ"), S(u"şğ")},
        {longLine + "\r\nnext", QString::fromLatin1(longLine), QString::fromLatin1(longLine)},
        {"bob,1,d,one\rtwo\r\nnext", S(u"bob,1,d,one"), S(u"bob,1,d,one|two")},
        {"bob,1,d,one\r\rtwo\r\r\n", S(u"bob,1,d,one"), S(u"bob,1,d,one||two")},
        {"bob,1,d,hi\r", S(u"bob,1,d,hi"), S(u"bob,1,d,hi")},
        {"bob,1,d,hi\r\r", S(u"bob,1,d,hi"), S(u"bob,1,d,hi")},
        {"\rbob,1,d,hi", QString(), S(u"|bob,1,d,hi")},
    };
    // Each case writes over the same f.dat before both readers take its first line.
    for (const auto &c : cases) {
        WriteRaw(path(S(u"f.dat")), c.content);
        EXPECT_EQ(ReadFirstLine(path(S(u"f.dat"))), c.firstLine) << c.content.left(20).constData();
        EXPECT_EQ(ReadQueueLine(path(S(u"f.dat"))), c.queueLine) << c.content.left(20).constData();
    }
}

TEST_F(QueueFolderFiles, FileWithoutAFirstLineCannotBeRead)
{
    WriteRaw(path(S(u"empty.dat")), QByteArray());
    ASSERT_TRUE(QDir(dir.path()).mkdir(S(u"folder.dat")));
    for (const auto &read : {std::function<QString(const QString &)>([](const QString &p) { return ReadFirstLine(p); }),
                             std::function<QString(const QString &)>(ReadQueueLine)}) {
        // An empty file, a missing file and a folder each make both readers raise platform::Error
        // rather than give an empty line.
        EXPECT_THROW(read(path(S(u"empty.dat"))), platform::Error);
        EXPECT_THROW(read(path(S(u"missing.dat"))), platform::Error);
        EXPECT_THROW(read(path(S(u"folder.dat"))), platform::Error);
    }
}

TEST_F(QueueFolderFiles, CreateAsksForAnotherNameWhileTheNameIsTaken)
{
    WriteRaw(path(S(u"taken.dat")), "old");
    QStringList proposals{S(u"taken.dat"), S(u"free.dat")};
    // The callback proposes names in turn: "taken.dat" exists, so CreateQueueFile asks again and
    // writes to "free.dat", the name it returns.
    const QString name = CreateQueueFile(dir.path(), "new\r\n", [&] { return proposals.takeFirst(); });
    EXPECT_EQ(name, S(u"free.dat"));
    // The existing file keeps its content.
    EXPECT_EQ(ReadAll(path(S(u"taken.dat"))), QByteArray("old"));
    EXPECT_EQ(ReadAll(path(S(u"free.dat"))), QByteArray("new\r\n"));
    // Just these two entries remain: creating the file leaves no other file in the folder.
    EXPECT_EQ(Entries(dir.path()), QStringList({S(u"free.dat"), S(u"taken.dat")}));
}

TEST_F(QueueFolderFiles, CreateLeavesNothingBehindWhenItFails)
{
    try {
        // A missing folder raises ErrPathNotFound.
        CreateQueueFile(path(S(u"missing")), "x", [] { return S(u"a.dat"); });
        FAIL() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::ErrPathNotFound);
    }
    // An error thrown by the name callback passes out of CreateQueueFile as platform::Error.
    EXPECT_THROW(CreateQueueFile(dir.path(), "x", []() -> QString { throw platform::Error(5, S(u"no name")); }),
                 platform::Error);
    // Neither failure leaves a file in the folder.
    EXPECT_EQ(Entries(dir.path()), QStringList());
}

TEST_F(QueueFolderFiles, MoveNeverReplaces)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(S(u"Sent")));
    WriteRaw(path(S(u"a.dat")), "new");
    WriteRaw(path(S(u"Sent/a.dat")), "old");
    try {
        // The target Sent/a.dat exists, so the move raises ErrFileAlreadyExists and both files
        // keep their content.
        MoveQueueFile(dir.path(), S(u"a.dat"), path(S(u"Sent")), S(u"a.dat"));
        FAIL() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::ErrFileAlreadyExists);
    }
    EXPECT_EQ(ReadAll(path(S(u"a.dat"))), QByteArray("new"));
    EXPECT_EQ(ReadAll(path(S(u"Sent/a.dat"))), QByteArray("old"));
    // Moving a file within one folder under a new name succeeds.
    MoveQueueFile(dir.path(), S(u"a.dat"), dir.path(), S(u"a.dat.done"));
    EXPECT_EQ(ReadAll(path(S(u"a.dat.done"))), QByteArray("new"));
}

} // namespace
