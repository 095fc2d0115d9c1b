// talvinor-adduser: adds one user to db/application.db by the rules the
// console keeps, with the user name as the first name. A user the console
// would refuse is refused with the English text of the reason.
#include "store/accounts.h"
#include "store/databasefiles.h"

#include "common/language.h"
#include "platform/error.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

struct NewUser {
    QString userName;
    QString password;
    bool moderator = false;
    bool manualNumbers = false;
};

// The English text of a language key, from the lang folder beside the
// program; the key itself when the file or the key is missing.
QString EnglishText(const QString &key)
{
    try {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/lang/en.ini");
        for (const QString &line : common::ReadUnicodeLines(path)) {
            QString lineKey;
            QString value;
            if (common::CutLanguageLine(line, lineKey, value) && lineKey == key && !value.isEmpty())
                return value;
        }
    } catch (const platform::Error &) {
    }
    return key;
}

// "" when the row was added, else why not.
QString AddUser(const QString &dbFolder, const NewUser &user)
{
    const QString connectionName = QStringLiteral("adduser");
    QString failure;
    try {
        QSqlDatabase connection = OpenDatabaseFile(connectionName, dbFolder + QStringLiteral("/application.db"));
        try {
            // The console lists users by first name; the user name stands in for it.
            const Outcome refused = UserAccounts(connection).Add(
                {user.userName, user.password, user.userName, QString(), user.moderator, user.manualNumbers});
            if (refused)
                failure = EnglishText(refused->key);
        } catch (const platform::Error &e) {
            failure = e.description();
        }
        CloseDatabaseFile(connection, connectionName);
    } catch (const platform::Error &e) {
        return e.description();
    }
    return failure;
}

int Fail(const QString &message)
{
    std::fprintf(stderr, "talvinor-adduser: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Adds a user to db/application.db."));
    parser.addHelpOption();
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("text"));
    const QCommandLineOption moderator(QStringLiteral("moderator"),
                                       QStringLiteral("The user receives messages that name no known user."));
    const QCommandLineOption manualNumbers(QStringLiteral("manual-numbers"),
                                           QStringLiteral("The user may type phone numbers in the client."));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("The db folder that holds application.db."),
                                QStringLiteral("folder"));
    parser.addOptions({user, password, moderator, manualNumbers, db});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments().constFirst());
    for (const QCommandLineOption &required : {user, password, db}) {
        if (parser.value(required).isEmpty())
            return Fail(QStringLiteral("--%1 is required").arg(required.names().constFirst()));
    }

    const QString failure = AddUser(parser.value(db), {parser.value(user), parser.value(password),
                                                       parser.isSet(moderator), parser.isSet(manualNumbers)});
    return failure.isEmpty() ? 0 : Fail(failure);
}
