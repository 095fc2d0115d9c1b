/*
 * Turns arbitrary text into one printable log line, optionally escaped for quoting, and appends
 * numbered blocks of lines to a file through spdlog. LogWriter keeps its settings in Impl, which
 * opens the logger lazily on the first write. Changing the name, folder or size drops the logger,
 * so the next write reopens it with the new settings. Failures to open and failures to write both
 * surface as Error naming the file's path.
 */
#include "platform/logwriter.h"

#include "platform/error.h"

#include <QDir>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace platform {

namespace {

// Separators of lines and paragraphs end a line for many readers of a log.
bool Prints(char32_t c)
{
    return QChar::isPrint(c) && QChar::category(c) != QChar::Separator_Line
        && QChar::category(c) != QChar::Separator_Paragraph;
}

QString Safe(QStringView text, bool escaped)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (escaped && (c == QLatin1Char('\\') || c == QLatin1Char('"')))
            safe += QLatin1Char('\\');
        // A valid surrogate pair is judged as one code point and copied or replaced whole. A lone
        // surrogate falls through and becomes a single '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if (Prints(code))
                safe += text.mid(i, 2);
            else
                safe += QLatin1Char('?');
            ++i;
            continue;
        }
        safe += !c.isSurrogate() && Prints(c.unicode()) ? c : QLatin1Char('?');
    }
    return safe;
}

} // namespace

QString LogSafeLine(QStringView text)
{
    return Safe(text, false);
}

QString LogSafeText(QStringView text)
{
    return Safe(text, true);
}

QString LogQuoted(QStringView text, qsizetype shown)
{
    // The cut counts UTF-16 units before escaping, so the quoted part may be longer than `shown`,
    // and a cut through a surrogate pair leaves a '?'. Example: "abcdef" with shown 3 gives
    // "abc..." in quotes.
    const bool cut = text.size() > shown;
    return QLatin1Char('"') + LogSafeText(text.left(shown)) + (cut ? QLatin1String("...") : QLatin1String()) + QLatin1Char('"');
}

namespace {
// Number of rotated files kept beside the current one.
constexpr std::size_t KeptRotations = 3;
}

struct LogWriter::Impl {
    int maxSize = 0;
    QString name;
    QString folder;
    QString header;
    std::shared_ptr<spdlog::logger> logger;
    // spdlog reports a failed write to its error handler, not to the caller.
    std::string writeError;

    QString path() const { return QDir(folder).filePath(name); }

    spdlog::logger &open()
    {
        if (logger)
            return *logger;
        if (name.isEmpty())
            throw Error(ErrInvalidCall, QStringLiteral("Log file name not set"));
        const std::string file = path().toStdString();
        try {
            spdlog::sink_ptr sink;
            // A positive size rotates at that many bytes; zero or a negative size writes one
            // growing file.
            if (maxSize > 0)
                sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, static_cast<std::size_t>(maxSize), KeptRotations);
            else
                sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file);
            logger = std::make_shared<spdlog::logger>(name.toStdString(), std::move(sink));
        } catch (const spdlog::spdlog_ex &e) {
            throw Error(ErrPathNotFound, QStringLiteral("Cannot open log file %1: %2").arg(path(), QString::fromLocal8Bit(e.what())));
        }
        logger->set_pattern("%Y-%m-%d %H:%M:%S %v");
        // Flushing at every level writes each block out at once, so a failed write shows up during
        // the WriteLines call that caused it.
        logger->flush_on(spdlog::level::trace);
        logger->set_error_handler([this](const std::string &message) { writeError = message; });
        return *logger;
    }
};

LogWriter::LogWriter() : d(std::make_unique<Impl>()) {}

LogWriter::~LogWriter() = default;

void LogWriter::setLogMaxSize(int bytes)
{
    d->maxSize = bytes;
    d->logger.reset();
}

void LogWriter::setLogName(const QString &name)
{
    d->name = name;
    d->logger.reset();
}

void LogWriter::setLogFolder(const QString &folder)
{
    d->folder = folder;
    d->logger.reset();
}

void LogWriter::setLogHeader(const QString &header)
{
    // No reset is needed, because the header is read at each write.
    d->header = header;
}

void LogWriter::WriteLines(const QStringList &lines, int &number)
{
    spdlog::logger &log = d->open();
    QString block = d->header;
    // Example: an empty header, number 53 and the lines "second" and "third" give "(53)
    // second\nthird". `number` is only read here.
    block += QStringLiteral("(%1) ").arg(number);
    block += lines.join(QLatin1Char('\n'));
    // Cleared first so that an error left from an earlier block is not raised again.
    d->writeError.clear();
    try {
        log.info(block.toStdString());
    } catch (const spdlog::spdlog_ex &e) {
        d->writeError = e.what();
    }
    if (!d->writeError.empty())
        throw Error(ErrPathNotFound, QStringLiteral("Cannot write log file %1: %2").arg(d->path(), QString::fromLocal8Bit(d->writeError.c_str())));
}

void LogWriter::CloseLog()
{
    d->logger.reset();
}

QString LogWriter::logPath() const
{
    return d->path();
}

} // namespace platform
