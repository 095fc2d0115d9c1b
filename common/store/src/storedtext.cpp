/*
 * Prepares typed text for storage and checks it. Every helper first strips each "--". Name and
 * number helpers also drop the '^' and '|' separators, and numbers also drop commas. CleanString
 * instead doubles single quotes. The checks test a stored number's trimmed length, whether each
 * character of a name maps to an allowed code-page code such as an ASCII letter or digit, and
 * whether a password holds nothing but spaces.
 */
#include "store/storedtext.h"

#include "common/errorlog.h"
#include "platform/codepage.h"
#include "store/queuefiles.h"

QString StoredText(const QString &text)
{
    QString stored = text;
    // QString::remove drops every non-overlapping "--" from left to right, so "a---b" becomes
    // "a-b" and "----" becomes "".
    return stored.remove(QStringLiteral("--"));
}

QString CleanString(const QString &text)
{
    try {
        // Quotes are doubled only after the hyphens are gone: "'--'" first becomes "''" and then
        // "''''".
        return StoredText(text).replace(QLatin1Char('\''), QStringLiteral("''"));
    } catch (...) {
        common::LogError(QStringLiteral("mdlGlobals"), QStringLiteral("CleanString"));
        return {};
    }
}

QString StoredNameText(const QString &text)
{
    QString stored = StoredText(text);
    stored.remove(QLatin1Char('^'));
    stored.remove(QLatin1Char('|'));
    return stored;
}

QString StoredPhonenumber(const QString &text)
{
    return StoredNameText(text).remove(QLatin1Char(','));
}

bool PhonenumberTooLong(const QString &stored)
{
    // The service trims the number it reads and keeps its first
    // clsSMSsvc::MaxNumber characters.
    return stored.trimmed().size() > clsSMSsvc::MaxNumber;
}

bool IsEnglishName(const QString &name)
{
    for (const QChar c : name) {
        const int code = platform::codepage::ansiCode(c);
        if (!((code >= 65 && code <= 90) || (code >= 97 && code <= 122) || (code >= 48 && code <= 57) || code == 8))
            return false;
    }
    return true;
}

bool IsEmptyPassword(const QString &password)
{
    for (const QChar c : password)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}
