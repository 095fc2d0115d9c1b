/*
 * Tests talvinor-adduser as a child process, run against databases that the install step's
 * createdb script makes afresh for each test in the fixture's own temporary folder. After the tool
 * has run, each test opens the folder through Databases, as the service does, and checks the
 * stored digest, the first and last names and the permission flags. They also check the exit codes
 * and the exact refusal text on standard error, including the fallback to the bare language key
 * when no lang folder lies beside the program.
 */
#include "databases.h"
#include "servicelog.h"

#include "common/md5.h"
#include "platform/logwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// -1 means the tool did not finish normally; err then holds QProcess's error text instead of the
// tool's standard error.
struct ToolRun {
    int exitCode = -1;
    QByteArray err;
};

ToolRun AddUser(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(ADDUSER_PROGRAM), arguments);
    // A hang of more than 30 s and a crash are both reported as -1.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit)
        return {-1, tool.errorString().toLocal8Bit()};
    return {tool.exitCode(), tool.readAllStandardError()};
}

class AddUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QProcess cmake;
        cmake.start(QStringLiteral(CMAKE_PROGRAM),
                    {QStringLiteral("-DDB_FOLDER=") + db, QStringLiteral("-P"), QStringLiteral(CREATEDB_SCRIPT)});
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(cmake.waitForFinished(60000));
        ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().constData();
        // The log goes into the test's own folder, under the service's log name.
        logFile.setLogFolder(program.path());
        logFile.setLogName(QStringLiteral("TalvinorSMSSvc.log"));
    }

    QTemporaryDir program;
    // Members are built in declaration order, so `program` exists before db takes a path in it,
    // and logFile and log exist before databases.
    QString db = program.filePath(QStringLiteral("db"));
    platform::LogWriter logFile;
    ServiceLog log{logFile};
    Databases databases{log};
};

TEST_F(AddUserTest, StoredUserLogsInWithTheDigestOfItsPassword)
{
    // "bob" gets manual numbers and no moderator flag; "mod" gets the reverse. This lets each
    // check below tell the two flags apart.
    ASSERT_EQ(AddUser({QStringLiteral("--db"), db, QStringLiteral("--user"), QStringLiteral("bob"),
                       QStringLiteral("--password"), QStringLiteral("s3cret pass"), QStringLiteral("--manual-numbers")})
                  .exitCode,
              0);
    ASSERT_EQ(AddUser({QStringLiteral("--db"), db, QStringLiteral("--user"), QStringLiteral("mod"),
                       QStringLiteral("--password"), QStringLiteral("x"), QStringLiteral("--moderator")})
                  .exitCode,
              0);
    // Connections are opened only after both tool runs.
    databases.OpenConnections(program.path());

    const QString digest = common::PasswordDigest(QStringLiteral("s3cret pass"));
    EXPECT_TRUE(databases.UserAccessControl(QStringLiteral("bob"), digest));
    // The digest of a shorter password must not match.
    EXPECT_FALSE(databases.UserAccessControl(QStringLiteral("bob"), common::PasswordDigest(QStringLiteral("s3cret"))));
    EXPECT_EQ(databases.UserManualNumberPermissionCheck(QStringLiteral("bob"), digest), 1);
    EXPECT_FALSE(databases.ModeratorCheck(QStringLiteral("bob")));

    const QString modDigest = common::PasswordDigest(QStringLiteral("x"));
    EXPECT_EQ(databases.UserManualNumberPermissionCheck(QStringLiteral("mod"), modDigest), 0);
    EXPECT_TRUE(databases.ModeratorCheck(QStringLiteral("mod")));

    QSqlQuery row(databases.ApplicationConnection());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT UserPassword, FirstName, LastName FROM Users WHERE UserName = 'bob'")));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), digest);
    // The tool stores the user name as the first name and leaves the last name empty.
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("bob"));
    EXPECT_EQ(row.value(2).toString(), QString());
}

TEST_F(AddUserTest, RefusesMissingFlagsAndAMissingDatabase)
{
    const QString missing = program.filePath(QStringLiteral("nowhere"));
    struct Case {
        QStringList arguments;
        QByteArray message;
    } const cases[] = {
        {{QStringLiteral("--db"), db, QStringLiteral("--password"), QStringLiteral("x")}, "--user is required"},
        {{QStringLiteral("--db"), db, QStringLiteral("--user"), QStringLiteral("bob")}, "--password is required"},
        {{QStringLiteral("--user"), QStringLiteral("bob"), QStringLiteral("--password"), QStringLiteral("x")},
         "--db is required"},
        {{QStringLiteral("--db"), missing, QStringLiteral("--user"), QStringLiteral("bob"), QStringLiteral("--password"),
          QStringLiteral("x")},
         "Database file not found"},
    };
    for (const Case &c : cases) {
        const ToolRun run = AddUser(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.message.constData();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }
    // The tool must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
    databases.OpenConnections(program.path());
    // No refused run may leave a row behind.
    EXPECT_FALSE(databases.UserExistControl(QStringLiteral("bob")));
}

TEST_F(AddUserTest, RefusesWhatTheConsoleRefusesWithTheEnglishText)
{
    const auto add = [&](const QString &name) {
        return AddUser({QStringLiteral("--db"), db, QStringLiteral("--user"), name, QStringLiteral("--password"), QStringLiteral("pw")});
    };
    ASSERT_EQ(add(QStringLiteral("alice")).exitCode, 0);
    const struct {
        QString name;
        QByteArray text;
    } cases[] = {
        {QStringLiteral("alice"), "Another user already has this user name."},
        {QStringLiteral("ALICE"), "Another user already has this user name."},
        {QStringLiteral("al ice"), "Use only English letters and digits, without blanks."},
        {QStringLiteral("alice12345x"), "The user name is too long (at most 10 characters)."},
    };
    for (const auto &c : cases) {
        const ToolRun run = add(c.name);
        EXPECT_EQ(run.exitCode, 1) << c.name.toStdString();
        // The whole of standard error must be the program prefix, the text and one newline.
        EXPECT_EQ(run.err, "talvinor-adduser: " + c.text + '\n') << c.name.toStdString();
    }
    databases.OpenConnections(program.path());
    QSqlQuery rows(databases.ApplicationConnection());
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT UserName, FirstName FROM Users")));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("alice"));
    EXPECT_EQ(rows.value(1).toString(), QStringLiteral("alice"));
    // Only the first "alice" was stored.
    EXPECT_FALSE(rows.next());
}

TEST_F(AddUserTest, WithoutItsLanguageFileARefusalNamesItsKey)
{
    // The program alone in a folder without a lang folder beside it.
    const QString alone = program.filePath(QStringLiteral("talvinor-adduser"));
    // A copy has no lang/en.ini beside it, so EnglishText cannot find the text and falls back to
    // the key.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ADDUSER_PROGRAM), alone));
    QProcess tool;
    tool.start(alone, {QStringLiteral("--db"), db, QStringLiteral("--user"), QStringLiteral("al ice"), QStringLiteral("--password"),
                       QStringLiteral("pw")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 1);
    // The refusal for a name with a blank then shows its language key instead of the English text.
    EXPECT_EQ(tool.readAllStandardError(), "talvinor-adduser: use_only_english_characters_and_no_space\n");
}

} // namespace
