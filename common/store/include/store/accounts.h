#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The user accounts of application.db and the contacts, groups and
// memberships of phonebook.db, as every program that writes them keeps
// them: the console's forms and talvinor-adduser alike. Values are stored
// as store/storedtext.h prepares them. A statement that fails raises
// platform::Error with the database's own text; nothing of that change is
// kept.

// Why a change was turned down: the language key of its text. A form with
// an empty required field is left as it is without a word, so those
// refusals are not shown.
struct Refusal {
    QString key;
    bool shown = true;

    bool operator==(const Refusal &) const = default;
};

// Empty when the change was made.
using Outcome = std::optional<Refusal>;

// One row of Users as a form holds it.
struct UserAccount {
    QString userName;
    // As typed: the digest is formed over it. An edit with an empty password
    // (or one of blanks alone) keeps the stored one.
    QString password;
    QString firstName;
    QString lastName;
    bool moderatorAccess = false;
    bool manualNumberPermission = false;
};

// The Users table.
class UserAccounts {
public:
    // What the console's boxes hold.
    static constexpr int UserNameLimit = 10;
    static constexpr int TextLimit = 32;

    explicit UserAccounts(const QSqlDatabase &connection) : m_connection(connection) {}

    // A new user. Refused: an empty user name, password or first name; a
    // user name with other characters than English letters and digits; a
    // text longer than its box; a user name that another user has, in any
    // letter case.
    Outcome Add(const UserAccount &user);
    // Rewrites the user `id`, and its password when one is given. The same
    // refusals as Add, except that a text already stored is kept as it is,
    // however long, and a name already shared with other rows may stay.
    Outcome Edit(qint64 id, const UserAccount &user);
    void Delete(qint64 id);
    // The stored user (password empty); nothing when no row has `id`.
    // Null texts read as "", and a flag other than 0 as set.
    std::optional<UserAccount> User(qint64 id);

private:
    bool UserNameTaken(const QString &name, qint64 exceptID);

    QSqlDatabase m_connection;
};

// One row of Contact as a form holds it.
struct Contact {
    QString firstName;
    QString lastName;
    QString company;
    QString phonenumber;
};

// The Contact, Groups and ContactGroupLink tables.
class PhoneBook {
public:
    explicit PhoneBook(const QSqlDatabase &connection) : m_connection(connection) {}

    // Refused: an empty phone number, no name and no company, or a number
    // longer than the service sends whole.
    Outcome AddContact(const Contact &contact);
    Outcome EditContact(qint64 id, const Contact &contact);
    // The contact and its memberships: a link to a missing contact makes
    // the service refuse every send to that group.
    void DeleteContact(qint64 id);

    // Refused: an empty group name.
    Outcome AddGroup(const QString &name);
    Outcome EditGroup(qint64 id, const QString &name);
    // The group and its memberships.
    void DeleteGroup(qint64 id);

    // The contacts of a group.
    QSet<qint64> Members(qint64 groupID);
    // Makes the contact a member of the group, once. False when the contact
    // or the group no longer exists: nothing is written then.
    bool Join(qint64 groupID, qint64 contactID);
    void Leave(qint64 groupID, qint64 contactID);
    // Removes the memberships whose contact or group is gone; returns how
    // many.
    int RemoveOrphanedLinks();

private:
    QSqlDatabase m_connection;
};
