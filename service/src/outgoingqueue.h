#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ServiceLog;

namespace platform {
class IniFile;
}

#include "vorbex/clsvorbex.h"

// Whether a bulk message may go at `now` ("HH:mm") under the sending window
// `interval` ("HH:mm,HH:mm", compared as text). A value that is not two
// parts does not restrict sending; a start later than the end is a window
// across midnight.
bool InSendingWindow(const QString &interval, const QString &now);

// The number format flag that rides with a send command: true unless the
// number begins with "+".
bool PhoneNumberFormat(const QString &number);

// The outgoing queue: every Unsent file is handed to the modem once, in
// name order, at most one per tick, and only while no send of ours waits in
// the modem's queue.
//
// A handed-over file stays in Unsent until the modem has accepted the
// message, and moves to Sent then; until that moment the file is what lets
// the message go out after a crash or a stop. A send the modem refuses, did
// not ask for or left unanswered stays in Unsent and is tried again on a
// later tick, up to MaxTries tries in all, each at least the modem's
// RetrySpacingMs() after the one before. Beside the file, "<name>.tries"
// keeps the count of tries, the moment before which it is not tried again,
// and, from the moment the modem asks for the message until its result is
// in, that it is going out; so a restart neither forgets a try nor takes a
// message whose fate it cannot know for one never sent.
// A file that must not be taken again is set aside in Unsent under its name
// plus ".failed" (it cannot be sent), ".unreadable" or ".done" (sent, but it
// cannot go to Sent), which no pass takes, so the administrator still finds
// it.
class OutgoingQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTries = 3;

    OutgoingQueue(QString programFolder, platform::IniFile &ini, ServiceLog &log, QObject *parent = nullptr);

    // One pass over Unsent: hands the first sendable file to `modem`, or
    // moves a file with nothing to send to Sent, then ends. Bulk files wait
    // outside the sending window. Nothing happens without a modem, while a
    // send waits in its queue, or after Stop. Errors are logged under
    // "ReadUnsentFile".
    void ReadUnsentFile(vorbex::clsVorbex *modem);

    // Where the sending window comes from: the settings file's
    // "allowed_time_interval" unless set otherwise.
    void SetSendingWindowReader(std::function<QString()> reader);

    // The service stops: no more files are handed over, and sends that the
    // modem has not started are taken back from it (their files are still in
    // Unsent, so they go out after the next start). A send dialogue that is
    // running finishes, and its answer is dealt with as ever (the file moves
    // to Sent when the modem took it, and the log says so); so the modem must
    // neither be closed nor deleted before the event loop has been left.
    void Stop();
    // The service ends with the modem's answer to this file still to come:
    // its record says it went out, for the next start to settle.
    void LeftGoingOut(const QString &name);

    // What "<name>.tries" holds.
    struct TriesRecord {
        int count = 0;
        QDateTime goingOut;  // invalid: not going out
        QDateTime notBefore; // invalid: may go at once
    };
    // The file's text, and back; nullopt for a text that is not a whole record.
    static QByteArray TriesText(const TriesRecord &record);
    static std::optional<TriesRecord> ReadTriesText(const QByteArray &text);

private:
    void UseModem(vorbex::clsVorbex *modem);
    void RecoverGoingOut();
    void SendGoingOut(const QString &tag, bool &recorded);
    bool WaitsForItsTime(const QString &name);
    bool DealWith(const QString &name, const std::function<bool()> &bulkWindowOpen);
    bool HandOver(const QString &name, const QString &number, const QString &text);
    void SendCompleted(const QString &tag, vorbex::clsVorbex::SendResult result, const QString &answer);
    void SendFailed(const QString &name, const QString &told, const QString &answer = QString());
    TriesRecord Tries(const QString &name);
    bool KeepTries(const QString &name, const TriesRecord &record);
    void ForgetTries(const QString &name);
    void MoveToSent(const QString &name);
    void SetAside(const QString &name, const QString &suffix, const QString &reason);
    void ForgetVanished(const QStringList &names);

    QString m_unsent;
    QString m_sent;
    ServiceLog &m_log;
    std::function<QString()> m_readSendingWindow;
    QPointer<vorbex::clsVorbex> m_modem;
    QSet<QString> m_handedOver;  // in the modem's queue, not yet sent
    QSet<QString> m_waitingBulk; // read once: bulk files waiting for the window
    QSet<QString> m_passedOver;  // not to be taken again, but could not be set aside
    QHash<QString, int> m_tries; // failed tries, also when the side file cannot be written
    QHash<QString, QDeadlineTimer> m_retryAfter; // not tried again before
    QSet<QString> m_retryTimeRead;               // its record's not-before has been read
    QSet<QString> m_mayHaveGoneOut;              // its last try was not answered
    QSet<QString> m_notRecorded;                 // its going out could not be recorded
    bool m_stopped = false;
};
