/*
 * Tests the text helpers, then the user and phone book stores against fresh copies of both
 * databases. The fixture runs the database creation script once per process into a shared
 * temporary folder. It then copies the two files into a new folder for each test, so every test
 * starts from the script's tables and expects row IDs to begin at one. Expected results are read
 * straight from the tables, bypassing the stores. Refusals are compared as a key plus whether the
 * form shows it.
 */
#include "store/accounts.h"
#include "store/databasefiles.h"
#include "store/storedtext.h"

#include "common/md5.h"
#include "platform/error.h"

#include "queryrows.h"
#include "text.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each case gives the typed text, what CleanString returns and what StoredText returns. The two
// results differ only where a quote is doubled.
TEST(StoredText, CleanStringRemovesDoubleHyphensThenDoublesQuotes)
{
    const struct {
        const char *typed;
        const char *cleaned;
        const char *stored;
    } cases[] = {
        {"a---b", "a-b", "a-b"},
        {"it's", "it''s", "it's"},
        {"Anne--Marie", "AnneMarie", "AnneMarie"},
        {"----", "", ""},
        {"'--'", "''''", "''"},
        {"a - b", "a - b", "a - b"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CleanString(QString::fromUtf8(c.typed)), QString::fromUtf8(c.cleaned)) << c.typed;
        EXPECT_EQ(StoredText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.stored)) << c.typed;
    }
}

// Stripping goes character by character: "--" is lost anywhere, while single hyphens, spaces and
// quotes stay, as do commas in names. The three length cases put the phone number limit at twenty
// characters counted after trimming: twenty digits wrapped in spaces pass, twenty-one digits do
// not.
TEST(StoredText, NamesLoseFieldSeparatorsAndNumbersAlsoCommas)
{
    EXPECT_EQ(StoredNameText(QStringLiteral("A^B|C--D, E'F")), QStringLiteral("ABCD, E'F"));
    EXPECT_EQ(StoredPhonenumber(QStringLiteral("(0532) 1,2^3|4--5 x")), QStringLiteral("(0532) 12345 x"));
    EXPECT_FALSE(PhonenumberTooLong(QStringLiteral("+9053212345678901234")));
    EXPECT_FALSE(PhonenumberTooLong(QStringLiteral("  12345678901234567890  ")));
    EXPECT_TRUE(PhonenumberTooLong(QStringLiteral("123456789012345678901")));
}

// An empty name counts as valid here, and the store refuses it through its own empty check.
// Spaces, underscores, hyphens, quotes and every non-ASCII letter, the Turkish I's included, are
// refused. A password of only spaces, or a null one, counts as empty.
TEST(StoredText, AUserNameHoldsEnglishLettersAndDigitsOnly)
{
    const struct {
        const char *name;
        bool valid;
    } cases[] = {
        {"", true}, {"bob", true}, {"Bob2024", true}, {"ZZaz09", true}, {"bob smith", false}, {"b_b", false},
        {"çağrı", false}, {"İbrahim", false}, {"bob'", false}, {"日本", false}, {"bob-", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsEnglishName(QString::fromUtf8(c.name)), c.valid) << c.name;
    EXPECT_TRUE(IsEmptyPassword(QStringLiteral("   ")));
    EXPECT_TRUE(IsEmptyPassword(QString()));
    EXPECT_FALSE(IsEmptyPassword(QStringLiteral(" x ")));
}

// Google Test finds this overload by argument lookup and uses it to print a Refusal, as its key
// and shown flag, when an expectation fails.
void PrintTo(const Refusal &refusal, std::ostream *os)
{
    *os << refusal.key.toStdString() << (refusal.shown ? " (shown)" : " (not shown)");
}

namespace {

// Both databases, fresh for each test, made by the install step's script.
class AccountsTest : public ::testing::Test {
protected:
    // The static folder and static flag make the creation script run once per test process, and
    // later tests reuse its output. If the script fails or runs past sixty seconds, every test
    // stops at the assertion below.
    void SetUp() override
    {
        static QTemporaryDir made;
        static const bool created = [] {
            QProcess cmake;
            cmake.setProcessChannelMode(QProcess::MergedChannels);
            cmake.start(QStringLiteral(CMAKE_PROGRAM), {QStringLiteral("-DDB_FOLDER=") + made.path(), QStringLiteral("-P"),
                                                       QStringLiteral(CREATEDB_SCRIPT)});
            return cmake.waitForFinished(60000) && cmake.exitCode() == 0;
        }();
        ASSERT_TRUE(created);
        // Copying into this test's own folder keeps one test's writes out of the next. The leading
        // slash in the file name joins it to the folder path.
        for (const char *name : {"application", "phonebook"}) {
            const QString file = QStringLiteral("/%1.db").arg(QLatin1String(name));
            ASSERT_TRUE(QFile::copy(made.path() + file, folder.path() + file));
        }
        // These connection names must match the ones TearDown closes.
        application = OpenDatabaseFile(QStringLiteral("test.application"), folder.filePath(QStringLiteral("application.db")));
        phonebook = OpenDatabaseFile(QStringLiteral("test.phonebook"), folder.filePath(QStringLiteral("phonebook.db")));
    }

    void TearDown() override
    {
        CloseDatabaseFile(application, QStringLiteral("test.application"));
        CloseDatabaseFile(phonebook, QStringLiteral("test.phonebook"));
    }

    static QList<QStringList> Rows(const QSqlDatabase &db, const QString &query) { return QueryRows(db, query); }

    // Ordered by ID, so on a fresh database position i holds the user with ID i + 1. The Edit
    // tests index rows this way. The two flags come back as "1" or "0".
    QList<QStringList> Users() const
    {
        return Rows(application, QStringLiteral("SELECT UserName, UserPassword, FirstName, LastName, ModeratorAccess, "
                                                "ManualNumberPermission FROM Users ORDER BY ID"));
    }
    // Each row is a GroupID, ContactID pair as text, sorted so that comparisons do not depend on
    // insertion order.
    QList<QStringList> Links() const
    {
        return Rows(phonebook, QStringLiteral("SELECT GroupID, ContactID FROM ContactGroupLink ORDER BY GroupID, ContactID"));
    }

    QTemporaryDir folder;
    QSqlDatabase application;
    QSqlDatabase phonebook;
};

// Builds a refusal the form does not show as a warning. Warning below builds one that it does
// show.
Refusal Quiet(const char *key)
{
    return {QLatin1String(key), false};
}

Refusal Warning(const char *key)
{
    return {QLatin1String(key), true};
}

// The password is digested as typed, keeping its spaces, quote and "--". The first name loses its
// "--", and the last name's quote is stored once, not doubled.
TEST_F(AccountsTest, AUserIsStoredWithItsTextsPreparedAndTheDigestOfThePasswordAsTyped)
{
    UserAccounts users(application);
    // The client digests the password exactly as typed, so must the store.
    const QString password = QStringLiteral(" it's--x ");
    ASSERT_EQ(users.Add({QStringLiteral("bob"), password, QStringLiteral("Anne--Marie"), QStringLiteral("O'Neil"), true, false}),
              std::nullopt);
    EXPECT_EQ(Users(), (QList<QStringList>{{QStringLiteral("bob"), common::PasswordDigest(password), QStringLiteral("AnneMarie"),
                                            QStringLiteral("O'Neil"), QStringLiteral("1"), QStringLiteral("0")}}));
}

// The first Add makes "Bob" taken for the duplicate cases. Both "bob" and "BOB" are then refused,
// so the taken-name check ignores case.
TEST_F(AccountsTest, AddRefusesWhatTheFormCannotHoldOrLacks)
{
    ASSERT_EQ(UserAccounts(application).Add({QStringLiteral("Bob"), QStringLiteral("pw"), QStringLiteral("Bob"), QString()}), std::nullopt);
    // These strings probe the limits: ten characters for a user name, and thirty-two for the
    // password and for each name.
    const QString ten(10, QLatin1Char('a'));
    const QString thirtyTwo(32, QLatin1Char('x'));
    const struct {
        QString name;
        QString password;
        QString first;
        QString last;
        Refusal refusal;
    } cases[] = {
        {QString(), QStringLiteral("pw"), QStringLiteral("Ann"), QString(), Quiet("user_name_is_empty")},
        {QStringLiteral("ann"), QString(), QStringLiteral("Ann"), QString(), Quiet("password_is_empty")},
        {QStringLiteral("ann"), QStringLiteral("   "), QStringLiteral("Ann"), QString(), Quiet("password_is_empty")},
        {QStringLiteral("ann"), QStringLiteral("pw"), QString(), QString(), Quiet("first_name_is_empty")},
        {QStringLiteral("al ice"), QStringLiteral("pw"), QStringLiteral("Al"), QString(), Warning("use_only_english_characters_and_no_space")},
        {S(u"çağrı"), QStringLiteral("pw"), QStringLiteral("Al"), QString(), Warning("use_only_english_characters_and_no_space")},
        {ten + QLatin1Char('b'), QStringLiteral("pw"), QStringLiteral("Al"), QString(), Warning("user_name_is_too_long")},
        {QStringLiteral("ann"), thirtyTwo + QLatin1Char('y'), QStringLiteral("Ann"), QString(), Warning("password_is_too_long")},
        {QStringLiteral("ann"), QStringLiteral("pw"), thirtyTwo + QLatin1Char('y'), QString(), Warning("first_name_is_too_long")},
        {QStringLiteral("ann"), QStringLiteral("pw"), QStringLiteral("Ann"), thirtyTwo + QLatin1Char('y'), Warning("last_name_is_too_long")},
        {QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Robert"), QString(), Warning("user_name_already_exists")},
        {QStringLiteral("BOB"), QStringLiteral("pw"), QStringLiteral("Robert"), QString(), Warning("user_name_already_exists")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserAccounts(application).Add({c.name, c.password, c.first, c.last}), c.refusal) << c.name.toStdString();
    // Only the first user exists, so no refused Add wrote a row.
    EXPECT_EQ(Users().size(), 1);

    // Exactly at each limit, and a "--" that only the stored form loses, pass.
    EXPECT_EQ(UserAccounts(application).Add({ten, thirtyTwo, thirtyTwo + QStringLiteral("--"), thirtyTwo}), std::nullopt);
    EXPECT_EQ(Users().size(), 2);
}

TEST_F(AccountsTest, EditRefusesOnlyANewNameThatIsTakenAndKeepsLongStoredTexts)
{
    // The four inserted rows take IDs one to four. Editing row one to "DUP" passes even though row
    // two is also named dup, because a name equal to the row's own, ignoring case, is not checked
    // for being taken. "Cem" belongs to row three and is refused.
    UserAccounts users(application);
    // Two rows that already share a name, a third user, and a row written
    // by an older tool with texts longer than the form's boxes.
    const QString longName = QStringLiteral("averylongusername");
    const QString longFirst(40, QLatin1Char('f'));
    for (const QString &name : {QStringLiteral("dup"), QStringLiteral("dup"), QStringLiteral("cem"), longName})
        RunStatement(application, QStringLiteral("INSERT INTO Users (UserName, UserPassword, FirstName, LastName, ModeratorAccess, "
                                                 "ManualNumberPermission) VALUES (?, 'D', ?, 'L', 0, 0)"),
                     {name, name == longName ? longFirst : name});

    // Keeping the shared name, in any case, mends the row.
    EXPECT_EQ(users.Edit(1, {QStringLiteral("DUP"), QString(), QStringLiteral("Ann"), QStringLiteral("Lee")}), std::nullopt);
    EXPECT_EQ(users.Edit(1, {QStringLiteral("Cem"), QString(), QStringLiteral("Ann"), QString()}), Warning("user_name_already_exists"));
    EXPECT_EQ(users.Edit(1, {QStringLiteral("ann"), QString(), QString(), QString()}), Quiet("first_name_is_empty"));
    EXPECT_EQ(users.Edit(1, {QStringLiteral("a-b"), QString(), QStringLiteral("Ann"), QString()}),
              Warning("use_only_english_characters_and_no_space"));
    // The refused edits left row one as the first edit wrote it. Its inserted password 'D' is kept
    // because that edit gave no password.
    EXPECT_EQ(Users()[0], (QStringList{QStringLiteral("DUP"), QStringLiteral("D"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                       QStringLiteral("0"), QStringLiteral("0")}));

    // The long stored texts may stay; a new long text may not.
    EXPECT_EQ(users.Edit(4, {longName, QString(), longFirst, QString(), true, true}), std::nullopt);
    EXPECT_EQ(users.Edit(4, {longName, QString(), longFirst + QLatin1Char('g'), QString()}), Warning("first_name_is_too_long"));
    EXPECT_EQ(users.Edit(4, {longName + QLatin1Char('x'), QString(), longFirst, QString()}), Warning("user_name_is_too_long"));
    EXPECT_EQ(Users()[3], (QStringList{longName, QStringLiteral("D"), longFirst, QString(), QStringLiteral("1"), QStringLiteral("1")}));
}

TEST_F(AccountsTest, EditKeepsThePasswordUnlessOneIsGivenAndReadsTheUserBack)
{
    UserAccounts users(application);
    ASSERT_EQ(users.Add({QStringLiteral("bob"), QStringLiteral("old"), QStringLiteral("Bob"), QString()}), std::nullopt);
    const QString oldDigest = common::PasswordDigest(QStringLiteral("old"));
    // Both a null and an all-spaces password leave the stored digest as it was.
    for (const QString &password : {QString(), QStringLiteral("   ")}) {
        EXPECT_EQ(users.Edit(1, {QStringLiteral("bob"), password, QStringLiteral("Robert"), QString()}), std::nullopt);
        EXPECT_EQ(Users()[0][1], oldDigest);
    }
    EXPECT_EQ(users.Edit(1, {QStringLiteral("bob"), QString(33, QLatin1Char('p')), QStringLiteral("Rob"), QString()}),
              Warning("password_is_too_long"));
    // A new password within the limit replaces the digest, which is taken of the text exactly as
    // typed.
    EXPECT_EQ(users.Edit(1, {QStringLiteral("bob"), QStringLiteral("n'e--w"), QStringLiteral("Rob"), QString()}), std::nullopt);
    EXPECT_EQ(Users()[0][1], common::PasswordDigest(QStringLiteral("n'e--w")));

    // A flag other than 0 reads as set; a Null text as "".
    RunStatement(application, QStringLiteral("UPDATE Users SET LastName = NULL, ModeratorAccess = 5 WHERE ID = 1"));
    // The account read back carries an empty password, not the stored digest.
    const std::optional<UserAccount> read = users.User(1);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->userName, QStringLiteral("bob"));
    EXPECT_EQ(read->firstName, QStringLiteral("Rob"));
    EXPECT_TRUE(read->lastName.isEmpty());
    EXPECT_TRUE(read->password.isEmpty());
    EXPECT_TRUE(read->moderatorAccess);
    EXPECT_FALSE(read->manualNumberPermission);

    // After Delete the row is gone, and User returns nothing for that ID.
    users.Delete(1);
    EXPECT_TRUE(Users().isEmpty());
    EXPECT_FALSE(users.User(1));
}

TEST_F(AccountsTest, AContactNeedsANumberAndANameOrCompany)
{
    // Contact fields are first name, last name, company and phone number. Emptiness is judged
    // after stripping, so "--,^|" counts as no number and "^|" as no name, while a company alone
    // is enough. The number is stored untrimmed, but its length is checked trimmed.
    PhoneBook book(phonebook);
    const struct {
        Contact contact;
        Outcome outcome;
    } cases[] = {
        {{QStringLiteral("Ann"), QString(), QString(), QString()}, Quiet("phonenumber_is_empty")},
        {{QStringLiteral("Ann"), QString(), QString(), QStringLiteral("--,^|")}, Quiet("phonenumber_is_empty")},
        {{QString(), QString(), QString(), QStringLiteral("5551234")}, Quiet("contact_name_is_empty")},
        {{QStringLiteral("^|"), QString(), QString(), QStringLiteral("5551234")}, Quiet("contact_name_is_empty")},
        {{QStringLiteral("Ann"), QString(), QString(), QString(21, QLatin1Char('5'))}, Warning("phonenumber_is_too_long")},
        {{QString(), QString(), QStringLiteral("Acme"), QStringLiteral("(0532) 1,2 x--")}, std::nullopt},
        {{QStringLiteral("O'Neil"), QStringLiteral("A^B"), QString(), QStringLiteral("  12345678901234567890  ")}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(book.AddContact(c.contact), c.outcome) << c.contact.phonenumber.toStdString();
    // Only the two accepted contacts were written: "(0532) 1,2 x--" stored as "(0532) 12 x" and
    // "A^B" as "AB".
    EXPECT_EQ(Rows(phonebook, QStringLiteral("SELECT FirstName, LastName, Company, Phonenumber FROM Contact ORDER BY ID")),
              (QList<QStringList>{{QString(), QString(), QStringLiteral("Acme"), QStringLiteral("(0532) 12 x")},
                                  {QStringLiteral("O'Neil"), QStringLiteral("AB"), QString(), QStringLiteral("  12345678901234567890  ")}}));

    // EditContact applies the same rules. When it passes, it overwrites every field, clearing the
    // company that made the first contact valid.
    EXPECT_EQ(book.EditContact(1, {QString(), QString(), QString(), QStringLiteral("1")}), Quiet("contact_name_is_empty"));
    EXPECT_EQ(book.EditContact(1, {QStringLiteral("Bo"), QString(), QString(), QStringLiteral("1")}), std::nullopt);
    EXPECT_EQ(Rows(phonebook, QStringLiteral("SELECT FirstName, Company, Phonenumber FROM Contact WHERE ID = 1")),
              (QList<QStringList>{{QStringLiteral("Bo"), QString(), QStringLiteral("1")}}));
}

TEST_F(AccountsTest, MembershipsAreWrittenOnceAndGoWithTheirContactOrGroup)
{
    PhoneBook book(phonebook);
    for (const char *name : {"Ann", "Ben", "Cem"})
        ASSERT_EQ(book.AddContact({QLatin1String(name), QString(), QString(), QStringLiteral("555")}), std::nullopt);
    // "^|--" strips to nothing and is refused as empty.
    EXPECT_EQ(book.AddGroup(QStringLiteral("^|--")), Quiet("group_name_is_empty"));
    ASSERT_EQ(book.AddGroup(QStringLiteral("Sales|")), std::nullopt);
    ASSERT_EQ(book.AddGroup(QStringLiteral("Team")), std::nullopt);
    EXPECT_EQ(book.EditGroup(1, QString()), Quiet("group_name_is_empty"));
    EXPECT_EQ(book.EditGroup(1, QStringLiteral("Sale's")), std::nullopt);
    EXPECT_EQ(Rows(phonebook, QStringLiteral("SELECT GroupName FROM Groups ORDER BY ID")),
              (QList<QStringList>{{QStringLiteral("Sale's")}, {QStringLiteral("Team")}}));

    // Join takes a group ID then a contact ID and returns true when the membership exists
    // afterwards. Joining the same pair twice still leaves a single link row.
    EXPECT_TRUE(book.Join(1, 1));
    EXPECT_TRUE(book.Join(1, 1));
    EXPECT_TRUE(book.Join(1, 2));
    EXPECT_TRUE(book.Join(2, 2));
    EXPECT_TRUE(book.Join(2, 3));
    // A contact or group that is gone gets no membership.
    EXPECT_FALSE(book.Join(1, 99));
    EXPECT_FALSE(book.Join(99, 1));
    // Group one holds contacts one and two.
    EXPECT_EQ(book.Members(1), (QSet<qint64>{1, 2}));

    // Leave removes group two's link to contact three. Deleting contact two removes its links in
    // both groups, leaving only group one with contact one.
    book.Leave(2, 3);
    book.DeleteContact(2);
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("1")}}));
    // Deleting a group removes its links but not its contacts.
    book.DeleteGroup(1);
    EXPECT_TRUE(Links().isEmpty());
    EXPECT_EQ(Rows(phonebook, QStringLiteral("SELECT COUNT(*) FROM Contact")), (QList<QStringList>{{QStringLiteral("2")}}));

    // Links left behind by older versions are swept away.
    RunStatement(phonebook, QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (2, 1), (2, 2), (1, 3)"));
    // Of the three inserted rows, (2, 2) points at deleted contact two and (1, 3) at deleted group
    // one. So two rows are removed, and that count is returned.
    EXPECT_EQ(book.RemoveOrphanedLinks(), 2);
    EXPECT_EQ(Links(), (QList<QStringList>{{QStringLiteral("2"), QStringLiteral("1")}}));
}

TEST_F(AccountsTest, AFailedStatementRaisesAndKeepsNothing)
{
    // Another writer holds the database past the busy time-out.
    QSqlDatabase other = OpenDatabaseFile(QStringLiteral("test.holder"), folder.filePath(QStringLiteral("application.db")));
    // BEGIN IMMEDIATE takes the write lock on the second connection and keeps it until the
    // rollback below.
    RunStatement(other, QStringLiteral("BEGIN IMMEDIATE"));
    // The Add must raise rather than return a refusal.
    EXPECT_THROW(UserAccounts(application).Add({QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Bob"), QString()}),
                 platform::Error);
    RunStatement(other, QStringLiteral("ROLLBACK"));
    CloseDatabaseFile(other, QStringLiteral("test.holder"));
    // After the holder rolls back and closes, the table is still empty, so the failed Add left no
    // partial row.
    EXPECT_TRUE(Users().isEmpty());
}

} // namespace
