/*
 * Checks what the console's forms submit and writes it to the Users, Contact, Groups and
 * ContactGroupLink tables. Each change first turns the typed texts into their stored forms. It
 * then runs a check that returns the first refusal it meets, and writes only after that, so a
 * refused change writes nothing. Changes that read before they write, or that touch two tables,
 * run inside one Transaction, which is committed only when every step succeeds. Bound values are
 * the stored forms, and flags are bound as 1 or 0.
 */
#include "store/accounts.h"

#include "store/databasefiles.h"
#include "store/storedtext.h"

#include "common/md5.h"

#include <QSqlQuery>

namespace {

// A refusal the form doesn't announce, used for empty required fields.
Refusal Unshown(const char *key)
{
    return {QLatin1String(key), false};
}

Refusal Shown(const char *key)
{
    return {QLatin1String(key), true};
}

// A text as a column keeps it: never Null, which the service cannot read as
// text.
QString Column(const QString &stored)
{
    // Maps a null string to an empty one, so the bound value is a text and not Null.
    return stored.isNull() ? QStringLiteral("") : stored;
}

// The user's texts as they are stored.
struct StoredUser {
    QString userName;
    QString firstName;
    QString lastName;
};

StoredUser Stored(const UserAccount &user)
{
    return {Column(StoredText(user.userName)), Column(StoredText(user.firstName)), Column(StoredText(user.lastName))};
}

// Null reads as a null QString, which is also empty; any other value reads as its text.
QString ShownText(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A Null flag grants nothing at login.
bool Set(const QVariant &value)
{
    // Any nonzero value counts as set, so 2 grants access just as 1 does.
    return !value.isNull() && value.toLongLong() != 0;
}

// A text longer than its box is refused, unless it is the one already
// stored: a longer stored value is shown whole, and so saved whole.
bool TooLong(const QString &text, int limit, const QString *kept = nullptr)
{
    // With a limit of 10, a 12-character name is refused by Add. Edit accepts it only if it equals
    // the stored name exactly; changing one letter gets it refused.
    return text.size() > limit && !(kept && text == *kept);
}

// The refusals that Add and Edit share; `kept` is the stored row of an edit.
Outcome CheckUser(const UserAccount &user, const StoredUser &stored, const StoredUser *kept)
{
    // The checks run in this order and the first failure is returned, so a form with an empty user
    // name and a too-long last name reports only the empty name. Emptiness is judged on the typed
    // texts and lengths on the stored forms. The password is the exception: its length is checked
    // as typed, since the digest is formed over that text.
    if (user.userName.isEmpty())
        return Unshown("user_name_is_empty");
    // Only Add requires a password; on Edit a blank one keeps the stored digest.
    if (!kept && IsEmptyPassword(user.password))
        return Unshown("password_is_empty");
    if (user.firstName.isEmpty())
        return Unshown("first_name_is_empty");
    if (!IsEnglishName(user.userName))
        return Shown("use_only_english_characters_and_no_space");
    if (TooLong(stored.userName, UserAccounts::UserNameLimit, kept ? &kept->userName : nullptr))
        return Shown("user_name_is_too_long");
    if (user.password.size() > UserAccounts::TextLimit)
        return Shown("password_is_too_long");
    if (TooLong(stored.firstName, UserAccounts::TextLimit, kept ? &kept->firstName : nullptr))
        return Shown("first_name_is_too_long");
    if (TooLong(stored.lastName, UserAccounts::TextLimit, kept ? &kept->lastName : nullptr))
        return Shown("last_name_is_too_long");
    return std::nullopt;
}

Outcome CheckContact(const Contact &stored)
{
    // Judged on the stored forms: a first name of "--" is stored as "" and counts as no name, and
    // a number made of commas alone is empty.
    if (stored.phonenumber.isEmpty())
        return Unshown("phonenumber_is_empty");
    if (stored.firstName.isEmpty() && stored.lastName.isEmpty() && stored.company.isEmpty())
        return Unshown("contact_name_is_empty");
    if (PhonenumberTooLong(stored.phonenumber))
        return Shown("phonenumber_is_too_long");
    return std::nullopt;
}

Contact Stored(const Contact &contact)
{
    return {Column(StoredNameText(contact.firstName)), Column(StoredNameText(contact.lastName)),
            Column(StoredNameText(contact.company)), Column(StoredPhonenumber(contact.phonenumber))};
}

} // namespace

bool UserAccounts::UserNameTaken(const QString &name, qint64 exceptID)
{
    // Counts the rows other than exceptID that have this name, comparing as the table compares
    // UserName.
    QSqlQuery count =
        RunStatement(m_connection, QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = ? AND ID <> ?"), {name, exceptID});
    return NextRow(count) && count.value(0).toLongLong() > 0;
}

Outcome UserAccounts::Add(const UserAccount &user)
{
    const StoredUser stored = Stored(user);
    if (Outcome refused = CheckUser(user, stored, nullptr))
        return refused;
    // The name check and the insert share one transaction; a refusal returned before Commit leaves
    // it uncommitted.
    Transaction transaction(m_connection);
    // No row has the ID 0, so every row counts.
    if (UserNameTaken(stored.userName, 0))
        return Shown("user_name_already_exists");
    RunStatement(m_connection,
                 QStringLiteral("INSERT INTO Users (UserName, UserPassword, FirstName, LastName, ModeratorAccess, "
                                "ManualNumberPermission) VALUES (?, ?, ?, ?, ?, ?)"),
                 {stored.userName, common::PasswordDigest(user.password), stored.firstName, stored.lastName,
                  user.moderatorAccess ? 1 : 0, user.manualNumberPermission ? 1 : 0});
    transaction.Commit();
    return std::nullopt;
}

Outcome UserAccounts::Edit(qint64 id, const UserAccount &user)
{
    const StoredUser stored = Stored(user);
    // The read of the kept row, the name check and both updates share this transaction. Column 3
    // of the read is the table's own comparison of the kept name with the new one.
    Transaction transaction(m_connection);
    // The name compares as the table compares it, without regard to case.
    QSqlQuery row = RunStatement(
        m_connection, QStringLiteral("SELECT UserName, FirstName, LastName, UserName = ? FROM Users WHERE ID = ?"), {stored.userName, id});
    StoredUser kept;
    // Rows that already share a name can still be mended: only a new name
    // must be free.
    bool renamed = true;
    // When no row has this id, kept stays empty and renamed stays true. The new texts then meet
    // the plain limits, the name must be free, and the UPDATE changes no row.
    if (NextRow(row)) {
        kept = {ShownText(row.value(0)), ShownText(row.value(1)), ShownText(row.value(2))};
        renamed = row.value(3).toLongLong() == 0;
    }
    // Frees the read's result before further statements run on the same connection.
    row.finish();
    if (Outcome refused = CheckUser(user, stored, &kept))
        return refused;
    // Excluding the edited row means a row is never counted against its own name.
    if (renamed && UserNameTaken(stored.userName, id))
        return Shown("user_name_already_exists");
    RunStatement(m_connection,
                 QStringLiteral("UPDATE Users SET UserName = ?, FirstName = ?, LastName = ?, ModeratorAccess = ?, "
                                "ManualNumberPermission = ? WHERE ID = ?"),
                 {stored.userName, stored.firstName, stored.lastName, user.moderatorAccess ? 1 : 0,
                  user.manualNumberPermission ? 1 : 0, id});
    // A blank password leaves UserPassword untouched; otherwise the digest of the typed text
    // replaces it.
    if (!IsEmptyPassword(user.password))
        RunStatement(m_connection, QStringLiteral("UPDATE Users SET UserPassword = ? WHERE ID = ?"),
                     {common::PasswordDigest(user.password), id});
    transaction.Commit();
    return std::nullopt;
}

void UserAccounts::Delete(qint64 id)
{
    RunWrite(m_connection, QStringLiteral("DELETE FROM Users WHERE ID = ?"), {id});
}

std::optional<UserAccount> UserAccounts::User(qint64 id)
{
    QSqlQuery row = RunStatement(
        m_connection,
        QStringLiteral("SELECT UserName, FirstName, LastName, ModeratorAccess, ManualNumberPermission FROM Users WHERE ID = ?"), {id});
    if (!NextRow(row))
        return std::nullopt;
    // The password is never read back; it is left empty, which Edit takes as "keep".
    return UserAccount{ShownText(row.value(0)), QString(), ShownText(row.value(1)), ShownText(row.value(2)),
                       Set(row.value(3)), Set(row.value(4))};
}

Outcome PhoneBook::AddContact(const Contact &contact)
{
    const Contact stored = Stored(contact);
    if (Outcome refused = CheckContact(stored))
        return refused;
    RunWrite(m_connection, QStringLiteral("INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES (?, ?, ?, ?)"),
             {stored.firstName, stored.lastName, stored.company, stored.phonenumber});
    return std::nullopt;
}

Outcome PhoneBook::EditContact(qint64 id, const Contact &contact)
{
    const Contact stored = Stored(contact);
    if (Outcome refused = CheckContact(stored))
        return refused;
    // An id that has no row updates nothing, and no refusal is returned.
    RunWrite(m_connection, QStringLiteral("UPDATE Contact SET FirstName = ?, LastName = ?, Company = ?, Phonenumber = ? WHERE ID = ?"),
             {stored.firstName, stored.lastName, stored.company, stored.phonenumber, id});
    return std::nullopt;
}

void PhoneBook::DeleteContact(qint64 id)
{
    Transaction transaction(m_connection);
    // The links go first, in the same transaction as the contact row, so a committed delete leaves
    // no link to the removed contact.
    RunStatement(m_connection, QStringLiteral("DELETE FROM ContactGroupLink WHERE ContactID = ?"), {id});
    RunStatement(m_connection, QStringLiteral("DELETE FROM Contact WHERE ID = ?"), {id});
    transaction.Commit();
}

Outcome PhoneBook::AddGroup(const QString &name)
{
    // A name made only of "--", "^" or "|" is empty once stored, and is refused.
    const QString stored = Column(StoredNameText(name));
    if (stored.isEmpty())
        return Unshown("group_name_is_empty");
    RunWrite(m_connection, QStringLiteral("INSERT INTO Groups (GroupName) VALUES (?)"), {stored});
    return std::nullopt;
}

Outcome PhoneBook::EditGroup(qint64 id, const QString &name)
{
    const QString stored = StoredNameText(name);
    if (stored.isEmpty())
        return Unshown("group_name_is_empty");
    RunWrite(m_connection, QStringLiteral("UPDATE Groups SET GroupName = ? WHERE ID = ?"), {stored, id});
    return std::nullopt;
}

void PhoneBook::DeleteGroup(qint64 id)
{
    Transaction transaction(m_connection);
    // As with contacts, the group's links and the group row are removed in one transaction.
    RunStatement(m_connection, QStringLiteral("DELETE FROM ContactGroupLink WHERE GroupID = ?"), {id});
    RunStatement(m_connection, QStringLiteral("DELETE FROM Groups WHERE ID = ?"), {id});
    transaction.Commit();
}

QSet<qint64> PhoneBook::Members(qint64 groupID)
{
    QSet<qint64> members;
    QSqlQuery links = RunStatement(m_connection, QStringLiteral("SELECT ContactID FROM ContactGroupLink WHERE GroupID = ?"), {groupID});
    while (NextRow(links))
        members.insert(links.value(0).toLongLong());
    return members;
}

bool PhoneBook::Join(qint64 groupID, qint64 contactID)
{
    // The values bind in placeholder order: group and contact for the new row, contact then group
    // for the two existence tests, then group and contact for the duplicate test.
    Transaction transaction(m_connection);
    // One link per membership, and only between rows that exist: the
    // contact or the group may have gone since a list showed them.
    const QSqlQuery insert = RunStatement(
        m_connection,
        QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) SELECT ?, ? "
                       "WHERE EXISTS (SELECT 1 FROM Contact WHERE ID = ?) AND EXISTS (SELECT 1 FROM Groups WHERE ID = ?) "
                       "AND NOT EXISTS (SELECT 1 FROM ContactGroupLink WHERE GroupID = ? AND ContactID = ?)"),
        {groupID, contactID, contactID, groupID, groupID, contactID});
    // No row written means either a missing contact or group, or a link that already exists. The
    // count tells the two apart, so joining a contact that is already a member still returns true.
    bool member = insert.numRowsAffected() > 0;
    if (!member) {
        QSqlQuery count = RunStatement(
            m_connection, QStringLiteral("SELECT COUNT(*) FROM ContactGroupLink WHERE GroupID = ? AND ContactID = ?"), {groupID, contactID});
        member = NextRow(count) && count.value(0).toLongLong() > 0;
    }
    transaction.Commit();
    return member;
}

void PhoneBook::Leave(qint64 groupID, qint64 contactID)
{
    // Removing a link that isn't there deletes nothing and raises nothing.
    RunWrite(m_connection, QStringLiteral("DELETE FROM ContactGroupLink WHERE GroupID = ? AND ContactID = ?"), {groupID, contactID});
}

// Both conditions run in one DELETE, and the count returned is what RunWrite gives for it, 0 when
// no link was orphaned.
int PhoneBook::RemoveOrphanedLinks()
{
    // IDs are never handed out again, so a link whose contact or group is
    // gone can never come back to life.
    return RunWrite(m_connection, QStringLiteral("DELETE FROM ContactGroupLink WHERE ContactID NOT IN (SELECT ID FROM Contact) "
                                                 "OR GroupID NOT IN (SELECT ID FROM Groups)"));
}
