/*
 * Watches a folder and turns each file dropped there into an action on a ModemSim. A directory
 * change runs Scan, which lists the .sms, .pdu and .fault files in name order and hands each to
 * Take. Accepted files are deleted; refused ones are renamed with a .rejected suffix. A message
 * becomes a DELIVER PDU kept through m_sim.Store, and the first line of a .fault file goes to the
 * m_control callback, whose result decides acceptance. All diagnostics go to stderr.
 */
#include "spool.h"

#include "modemsim.h"
#include "simpdu/simpdu.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void report(const QString &text)
{
    std::fprintf(stderr, "gsmsim: %s\n", qPrintable(text));
}

// The text as written, less the line end an editor or echo adds.
QString withoutFinalLineEnd(QString text)
{
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

} // namespace

Spool::Spool(ModemSim &sim, QString folder, Control control, QObject *parent)
    : QObject(parent), m_sim(sim), m_folder(std::move(folder)), m_control(std::move(control))
{
    // The folder must exist before it is given to the watcher, because QFileSystemWatcher cannot
    // watch a missing path.
    QDir().mkpath(m_folder);
    m_watcher.addPath(m_folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &Spool::Scan);
}

void Spool::Scan()
{
    // Without QDir::Hidden, names starting with a dot are not listed, so a file can be written
    // under a dotted name and renamed into view once complete.
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.sms"), QStringLiteral("*.pdu"), QStringLiteral("*.fault")},
                                                       QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = QDir(m_folder).filePath(name);
        if (Take(path)) {
            QFile::remove(path);
        } else {
            // QFile::rename fails when the target exists, so an earlier rejected file of the same
            // name is cleared first. The new name matches no filter, so the directory change this
            // causes does not pick the file up again.
            QFile::remove(path + QStringLiteral(".rejected"));
            QFile::rename(path, path + QStringLiteral(".rejected"));
        }
    }
}

bool Spool::Take(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QString content = QString::fromUtf8(file.readAll());
    if (path.endsWith(QLatin1String(".fault"))) {
        const QString line = content.section(QLatin1Char('\n'), 0, 0).trimmed();
        const bool known = m_control(line);
        report(known ? QStringLiteral("fault: %1").arg(line) : QStringLiteral("fault not taken: \"%1\"").arg(line));
        return known;
    }
    QString pdu;
    if (path.endsWith(QLatin1String(".pdu"))) {
        pdu = content.trimmed();
    } else {
        // The first line is the sender and the rest is the text: "+4912345\nHello\n" gives sender
        // "+4912345" and text "Hello". Without a newline, lineEnd is -1, left(-1) returns the
        // whole content as the sender, and the text is empty.
        const qsizetype lineEnd = content.indexOf(QLatin1Char('\n'));
        const QString sender = content.left(lineEnd).trimmed();
        const QString text = lineEnd < 0 ? QString() : withoutFinalLineEnd(content.mid(lineEnd + 1));
        pdu = simpdu::BuildDeliverPdu(sender, text, QDateTime::currentDateTime());
    }
    // An empty PDU means the file was empty or the message did not fit one SMS, and the file is
    // refused.
    if (pdu.isEmpty()) {
        report(QStringLiteral("%1 holds no message that fits one SMS").arg(path));
        return false;
    }
    const int index = m_sim.Store(pdu);
    report(QStringLiteral("stored message %1 from %2").arg(index).arg(QFileInfo(path).fileName()));
    return true;
}
