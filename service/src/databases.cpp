/*
 * Opens the two database connections under db/ in the program folder, each under a connection name
 * no other Databases object uses, and runs the user look-ups on the application connection. Each
 * look-up binds its values, reads the first field of the first row, and all but UserExists catch
 * any exception, log it under their own name and answer false or 0. OpenConnections closes both
 * connections first, so it can be called again.
 */
#include "databases.h"

#include "servicelog.h"

#include "platform/convert.h"
#include "platform/error.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using platform::describe;

namespace {

// Every look-up's values come from the network; they are bound to the
// statement, never written into its text, so none can change its meaning.
const QString UserAccessStatement =
    QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = ? AND UserPassword = ?");
const QString ManualNumberPermissionStatement =
    QStringLiteral("SELECT ManualNumberPermission FROM Users WHERE UserName = ? AND UserPassword = ?");
const QString ModeratorStatement =
    QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = ? AND ModeratorAccess = 1");
const QString UserExistStatement = QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = ?");

// A statement that yields no row raises here instead of reading an invalid value; the catching
// look-ups then log it and answer false or 0.
QVariant firstFieldOfFirstRow(QSqlQuery &query)
{
    if (!NextRow(query))
        throw platform::Error(platform::ErrInvalidCall, QStringLiteral("No current record."));
    return query.value(0);
}

// Gives names like "TalvinorSMSSvc.application.0", then ".1" for the next object. The atomic
// counter is shared by every object and thread, so two Databases objects never register a
// connection under the same name.
QString nextConnectionName(const char *database)
{
    static QAtomicInt counter;
    return QStringLiteral("TalvinorSMSSvc.%1.%2").arg(QLatin1String(database)).arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

Databases::Databases(ServiceLog &log)
    : m_log(log), m_applicationName(nextConnectionName("application")),
      m_phonebookName(nextConnectionName("phonebook"))
{
}

Databases::~Databases()
{
    CloseConnections();
}

void Databases::OpenConnections(const QString &programFolder)
{
    // Closing first means a repeated open starts with neither earlier connection left open.
    CloseConnections();
    const QString folder = programFolder + QStringLiteral("/db/");
    m_application = OpenDatabaseFile(m_applicationName, folder + QStringLiteral("application.db"));
    m_phonebook = OpenDatabaseFile(m_phonebookName, folder + QStringLiteral("phonebook.db"));
}

void Databases::CloseConnections() noexcept
{
    CloseDatabaseFile(m_application, m_applicationName);
    CloseDatabaseFile(m_phonebook, m_phonebookName);
}

bool Databases::CountIsNotZero(const QString &statement, const QVariantList &values)
{
    QSqlQuery query = RunStatement(m_application, statement, values);
    // Any nonzero count counts as found: two matching users give true, just as one does.
    return firstFieldOfFirstRow(query).toLongLong() != 0;
}

bool Databases::CountIsNotZero(const QString &procedure, const QString &statement, const QVariantList &values)
{
    // Stays false when the look-up raises, so a failing database answers "no access" or "not a
    // moderator".
    bool found = false;
    try {
        found = CountIsNotZero(statement, values);
    } catch (const std::exception &e) {
        m_log.LogServiceError(describe(e), procedure);
    }
    return found;
}

bool Databases::UserAccessControl(const QString &userName, const QString &passwordDigest)
{
    return CountIsNotZero(QStringLiteral("UserAccessControl"), UserAccessStatement, {userName, passwordDigest});
}

qint16 Databases::UserManualNumberPermissionCheck(const QString &userName, const QString &passwordDigest)
{
    // Stays 0 when the look-up raises, which also covers a user name and digest that match no row.
    qint16 permission = 0;
    try {
        QSqlQuery query = RunStatement(m_application, ManualNumberPermissionStatement, {userName, passwordDigest});
        permission = platform::ToInteger(FieldText(firstFieldOfFirstRow(query)));
    } catch (const std::exception &e) {
        m_log.LogServiceError(describe(e), QStringLiteral("UserManualNumberPermissionCheck"));
    }
    return permission;
}

bool Databases::ModeratorCheck(const QString &userName)
{
    return CountIsNotZero(QStringLiteral("ModeratorCheck"), ModeratorStatement, {userName});
}

bool Databases::UserExistControl(const QString &userName)
{
    return CountIsNotZero(QStringLiteral("UserExistControl"), UserExistStatement, {userName});
}

bool Databases::UserExists(const QString &userName)
{
    // Nothing is caught here: a failed look-up reaches the caller, so a received message stays in
    // the modem instead of going to the moderators.
    return CountIsNotZero(UserExistStatement, {userName});
}

QString Databases::ExecuteScalar(const QSqlDatabase &connection, const QString &statement, const QVariantList &values,
                                 bool *rowFound)
{
    QString result;
    // Cleared first, so a statement that raises before any row is read reports no row.
    if (rowFound)
        *rowFound = false;
    try {
        QSqlQuery query = RunStatement(connection, statement, values);
        const bool found = NextRow(query);
        if (rowFound)
            *rowFound = found;
        if (found)
            result = rowFound ? query.value(0).toString() : FieldText(query.value(0));
    } catch (const std::exception &e) {
        m_log.LogServiceError(describe(e), QStringLiteral("ExecuteScalar"));
    }
    return result;
}
