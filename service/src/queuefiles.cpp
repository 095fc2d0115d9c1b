/*
 * Holds the helpers that the Unsent queue's writer and readers share. WriteUnsentFile queues one
 * line as a new Unsent file and turns any exception into a log line. WhyNoMessage tests a file's
 * first line in cheap steps, ending with a full parse. SetAsideOrPassOver renames a file out of
 * every pass's way or, when that raises, records it in the caller's passed-over set.
 */
#include "queuefiles.h"

#include "servicelog.h"

#include "platform/convert.h"
#include "platform/error.h"

#include <QFileInfo>

void WriteUnsentFile(const QString &programFolder, QRandomGenerator &random, ServiceLog &log, const QString &line)
{
    if (line.isEmpty())
        return;
    try {
        CreateUnsentFile(programFolder, random, line);
    } catch (const std::exception &e) {
        log.LogServiceError(platform::describe(e), QStringLiteral("WriteUnsentFile"));
    }
}

QString WhyNoMessage(QStringView line)
{
    if (platform::TrimBlanks(line).isEmpty())
        return QStringLiteral("its first line is blank");
    // Fewer than three commas means fewer than four fields: "a,b,c" has two commas and is refused
    // here, before any parsing.
    if (line.count(QLatin1Char(',')) < 3)
        return QStringLiteral("its first line has fewer than four fields");
    if (ReadSmsRecord(line).Whose.isEmpty())
        return QStringLiteral("its first line names no sender");
    return {};
}

void SetAsideOrPassOver(const QString &folder, const QString &name, const QString &suffix, const QString &reason,
                        QSet<QString> &passedOver, ServiceLog &log, const QString &procedure)
{
    try {
        const QString aside = SetAsideQueueFile(folder, name, suffix);
        log.LogServiceError(
            QStringLiteral("%1. It was set aside in %2 as %3.").arg(reason, QFileInfo(folder).fileName(), aside), procedure);
    } catch (const platform::Error &e) {
        // Only platform::Error is caught here; any other exception leaves this function with the
        // set untouched.
        passedOver.insert(name);
        log.LogServiceError(QStringLiteral("%1. It cannot be set aside (%2) and is passed over until the service restarts.")
                                .arg(reason, e.description()),
                            procedure);
    }
}
