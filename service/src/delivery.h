#pragma once

#include "connections.h"
#include "queuefiles.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class Databases;
class QRandomGenerator;
class ServiceLog;

namespace sealkit {
class clsCipherBase;
}

// The connections a received message is pushed to, in the order of
// `online`: each connection of its addressee (`Whose`, compared ignoring
// case) that `connected` holds open; for a message to "Moderator", besides,
// each open one of a user that `isModerator` tells is a moderator, until a
// connection of a user called "Moderator" has taken it as its own. Nothing
// for a message without an addressee. `isModerator` is asked only for a
// message to "Moderator".
QList<qint16> PushTargets(const clsSMSsvc &record, const QList<Connections::OnlineUser> &online,
                          const std::function<bool(qint16 index)> &connected,
                          const std::function<bool(const QString &user)> &isModerator);

// Received messages: each is addressed by its first word (a user name) or
// to the moderators, kept as an Incoming file, pushed to the online
// addressees on a later tick and then moved to Backup.
class Delivery {
public:
    Delivery(const QString &programFolder, ServiceLog &log, Databases &databases, Connections &connections,
             const sealkit::clsCipherBase &cipher);

    // The modem's event for one received message. `stored` is left true only
    // when the message lies safely in Incoming; otherwise the modem keeps it
    // and reports it again at its next poll.
    void oVorbex_SMSReceived(const QString &id, const QString &status, const QString &length,
                             const QString &datetime, const QString &phonenumber, const QString &message,
                             bool &stored);

    // One pass over Incoming: the first file that can be delivered is pushed
    // and archived; at most one per call.
    void ReadIncomingFile();

    // Pushes one message to its addressee's connections, or to every online
    // moderator; true when it reached at least one connection.
    bool SendReceivedMsg(const clsSMS &record);

private:
    void Push(qint16 index, const QString &line);
    void Archive(const QString &ffname);
    void RetryArchive(const QString &ffname);
    QString NextIncomingName(const QString &stamp, int &attempt) const;

    QString m_incoming;
    QString m_backup;
    ServiceLog &m_log;
    Databases &m_databases;
    Connections &m_connections;
    const sealkit::clsCipherBase &m_cipher;
    QSet<QString> m_passedOver; // unreadable, and could not be set aside either
    QSet<QString> m_pushed;     // delivered, but still in Incoming: the move to Backup failed
};
