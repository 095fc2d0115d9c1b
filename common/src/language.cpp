/*
 * Loads the program's texts for the chosen language into one dictionary shared by the whole
 * process, and gives a language chooser what it needs to list the files. ReadUnicodeLang installs
 * Qt's own translations, builds the file path from languageCode and languageFolder, and reads the
 * file as UTF-16LE lines through ReadUnicodeLines. It splits each line with CutLanguageLine and
 * fills the dictionary that LanguageText and LanguageDictionary read. ListLanguageFiles and
 * ReadLanguageHeader let a chooser list a folder's files and show each one by its names. A change
 * of languageCode or languageFolder takes effect only at the next ReadUnicodeLang.
 */
#include "common/language.h"

#include "common/errorlog.h"
#include "platform/error.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStringDecoder>
#include <QTranslator>

#include <algorithm>

namespace common {

// The code whose ".ini" file ReadUnicodeLang reads and whose Qt translations it installs.
QString languageCode = QStringLiteral("tr");
QString languageFolder;

namespace {

// The classic numbers of these file failures.
constexpr int ErrBadFileName = 52;
constexpr int ErrDeviceIO = 57;
constexpr int ErrInputPastEnd = 62;
constexpr int ErrPathFileAccess = 75;
constexpr int ErrKeyExists = 457;

QHash<QString, QString> &Dictionary()
{
    // A function-local static, built on first use, shared by every caller and refilled as a whole
    // by each ReadUnicodeLang.
    static QHash<QString, QString> dictionary;
    return dictionary;
}

// A code is a file's base name; one with a folder in it would read a file
// outside the lang folder.
QString LanguageFilePath()
{
    if (languageCode.contains(QLatin1Char('/')))
        throw platform::Error(ErrBadFileName, QStringLiteral("Bad language code: \"%1\"").arg(languageCode));
    const QString folder = languageFolder.isEmpty() ? platform::programFolder() + QStringLiteral("/lang") : languageFolder;
    return folder + QLatin1Char('/') + languageCode + QStringLiteral(".ini");
}

// Qt's own texts (standard buttons, the file dialog, context menus) in the
// language of `code`, so that no box mixes two languages whatever the
// system's language; a language Qt has no translation for leaves them in
// English.
void UseQtTranslations(const QString &code)
{
    // A QPointer turns null when its translator is deleted elsewhere, for example along with the
    // application that parents it, so the delete below never reaches a freed object; deleting null
    // does nothing.
    static QPointer<QTranslator> installed;
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    delete installed.data();
    auto *translator = new QTranslator(app);
    // Looks for qtbase_<locale>.qm in Qt's translations folder; when that fails the new translator
    // is dropped too, and the old one is already gone.
    if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace

void ReadUnicodeLang()
{
    UseQtTranslations(languageCode);
    QHash<QString, QString> &dictionary = Dictionary();
    // Cleared first, so a failure below leaves the entries read up to that point, or none if the
    // file can't be opened, and never the previous language's.
    dictionary.clear();
    // Every failure in here, including a bad code or a missing file, is logged and not passed on;
    // LanguageText then gives empty strings for the keys that are missing.
    try {
        const QString path = LanguageFilePath();
        const QStringList lines = ReadUnicodeLines(path);
        QString key;
        QString value;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!CutLanguageLine(lines[i], key, value))
                continue;
            if (dictionary.contains(key))
                throw platform::Error(ErrKeyExists,
                                      QStringLiteral("This key is already associated with an element of this collection: \"%1\" (%2, line %3)")
                                          .arg(key, path, QString::number(i + 1)));
            dictionary.insert(key, value);
        }
    } catch (...) {
        LogError(QStringLiteral("mdlGlobals"), QStringLiteral("ReadUnicodeLang"));
    }
}

QString LanguageText(const QString &key)
{
    return Dictionary().value(key);
}

const QHash<QString, QString> &LanguageDictionary()
{
    return Dictionary();
}

bool CutLanguageLine(QStringView line, QString &key, QString &value)
{
    // The key is the text before the first "=" and the value is the text up to a second "=", so
    // "title=Hello=x" gives "title" and "Hello". An empty key ("=x") is accepted. A line with no
    // "=" leaves key and value unchanged.
    const qsizetype first = line.indexOf(QLatin1Char('='));
    if (first < 0)
        return false;
    const QStringView rest = line.sliced(first + 1);
    key = line.first(first).toString();
    const qsizetype second = rest.indexOf(QLatin1Char('='));
    value = (second < 0 ? rest : rest.first(second)).toString();
    return true;
}

QStringList ReadUnicodeLines(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw platform::Error(platform::ErrFileNotFound, QStringLiteral("File not found: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Error(ErrPathFileAccess, QStringLiteral("Path/File access error: %1 (%2)").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw platform::Error(ErrDeviceIO, QStringLiteral("Device I/O error: %1 (%2)").arg(path, file.errorString()));
    // UTF-16 takes two bytes per character, so an odd count means a cut-off text.
    if (bytes.size() % 2 != 0)
        throw platform::Error(ErrInputPastEnd, QStringLiteral("Not UTF-16 text, the last character is cut off: %1").arg(path));

    // The decoder drops a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    const QString text = decoder(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    // Without this, "a\nb\n" would split into three lines, the last one empty; with it the result
    // is two.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

QString LanguageHeader::listText() const
{
    return localName + QStringLiteral(" (") + globalName + QLatin1Char(')');
}

QStringList ListLanguageFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw platform::Error(platform::ErrPathNotFound, QStringLiteral("Path not found: %1").arg(folder));
    const QString suffix = QStringLiteral(".ini");
    QStringList names;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseSensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Ignores letter case and breaks ties by the exact text, so the order is fixed: "b.ini",
        // "a.ini", "A.ini" sort as "A.ini", "a.ini", "b.ini".
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

LanguageHeader ReadLanguageHeader(const QString &path)
{
    LanguageHeader header;
    QString key;
    QString value;
    // Unlike ReadUnicodeLang, read errors reach the caller. A repeated key keeps its last value,
    // and an absent key stays empty.
    for (const QString &line : ReadUnicodeLines(path)) {
        if (!CutLanguageLine(line, key, value))
            continue;
        if (key == QLatin1String("language_global_name"))
            header.globalName = value;
        else if (key == QLatin1String("language_local_name"))
            header.localName = value;
        else if (key == QLatin1String("language_initials"))
            header.code = value;
    }
    return header;
}

} // namespace common
