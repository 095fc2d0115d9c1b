#include "store/phonenumbers.h"

#include <algorithm>
#include <iterator>

namespace {

// The longest number there is, after "+" or "00" (and in a national one).
constexpr qsizetype MaxDigits = 15;
// Digits before the "/" of "area code / number".
constexpr qsizetype MaxAreaCodeDigits = 6;

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsBlank(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case 0x00A0: // no-break space
    case 0x2007: // figure space
    case 0x202F: // narrow no-break space
        return true;
    default:
        return false;
    }
}

bool IsDash(QChar c)
{
    switch (c.unicode()) {
    case '-':
    case 0x2010: // hyphen
    case 0x2011: // non-breaking hyphen
    case 0x2013: // en dash
        return true;
    default:
        return false;
    }
}

// The length of the country code that `digits` begin with. Country codes
// never begin one another, and their length follows from their first two
// digits: 1 and 7 stand alone, these two-digit ones are whole, every other
// code has three digits. 0 when `digits` are too short to tell.
qsizetype CountryCodeLength(QStringView digits)
{
    if (digits.isEmpty() || digits[0] == QLatin1Char('0'))
        return 0;
    if (digits[0] == QLatin1Char('1') || digits[0] == QLatin1Char('7'))
        return 1;
    if (digits.size() < 2)
        return 0;
    static constexpr int TwoDigitCodes[] = {20, 27, 30, 31, 32, 33, 34, 36, 39, 40, 41, 43, 44, 45, 46, 47,
                                            48, 49, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61, 62, 63, 64, 65,
                                            66, 81, 82, 84, 86, 90, 91, 92, 93, 94, 95, 98};
    const int firstTwo = (digits[0].unicode() - '0') * 10 + (digits[1].unicode() - '0');
    return std::binary_search(std::begin(TwoDigitCodes), std::end(TwoDigitCodes), firstTwo) ? 2 : 3;
}

// Countries whose numbers keep their leading 0 after the country code: a
// "(0)" there may or may not be dialled.
bool KeepsTrunkZero(QStringView countryCode)
{
    return countryCode == QLatin1String("39") || countryCode == QLatin1String("378")
        || countryCode == QLatin1String("379");
}

class NumberReader {
public:
    explicit NumberReader(QStringView written) : m_text(written) {}

    std::optional<QString> Read()
    {
        for (m_at = 0; m_at < m_text.size(); ++m_at) {
            const QChar c = m_text[m_at];
            bool read = true;
            if (IsDigit(c))
                m_digits += c;
            else if (c == QLatin1Char('+'))
                read = ReadPlus();
            else if (IsDash(c))
                read = DashBetweenDigits();
            else if (c == QLatin1Char('/'))
                read = ReadSlash();
            else if (c == QLatin1Char('('))
                read = ReadBrackets();
            else
                read = IsBlank(c) || c == QLatin1Char('.');
            if (!read)
                return std::nullopt;
        }
        const qsizetype prefix = m_plus ? 0 : InternationalPrefix();
        const qsizetype counted = m_digits.size() - std::max<qsizetype>(prefix, 0);
        if (counted == 0 || counted > MaxDigits || m_digits.size() == m_digitsBeforeSlash)
            return std::nullopt;
        // "0 (0532) ..." or "(0)0532 ...": a national number whose brackets
        // join its trunk 0 to the 0 of its area code would go abroad.
        if (prefix == 2 && m_bracketedAt >= 0 && m_bracketedAt < 2)
            return std::nullopt;
        return m_plus ? QLatin1Char('+') + m_digits : m_digits;
    }

private:
    // 2 when the digits so far begin with the international prefix "00",
    // -1 for a national number.
    qsizetype InternationalPrefix() const { return m_digits.startsWith(QLatin1String("00")) ? 2 : -1; }

    // Only as the first mark of all.
    bool ReadPlus()
    {
        const QStringView before = m_text.first(m_at);
        if (m_plus || !std::all_of(before.begin(), before.end(), IsBlank))
            return false;
        m_plus = true;
        return true;
    }

    // Between two digits (a bracket may stand for a digit), with a blank on
    // one side at most.
    bool DashBetweenDigits() const
    {
        qsizetype left = m_at - 1;
        while (left >= 0 && IsBlank(m_text[left]))
            --left;
        qsizetype right = m_at + 1;
        while (right < m_text.size() && IsBlank(m_text[right]))
            ++right;
        if (left < m_at - 1 && right > m_at + 1)
            return false;
        return left >= 0 && right < m_text.size() && (IsDigit(m_text[left]) || m_text[left] == QLatin1Char(')'))
            && (IsDigit(m_text[right]) || m_text[right] == QLatin1Char('('));
    }

    // One "/", after an area code.
    bool ReadSlash()
    {
        if (m_digitsBeforeSlash >= 0 || m_digits.isEmpty() || m_digits.size() > MaxAreaCodeDigits)
            return false;
        m_digitsBeforeSlash = m_digits.size();
        return true;
    }

    // Digits and blanks up to ")", before any subscriber digit: at the very
    // start, after a lone trunk 0, or right after a country code.
    bool ReadBrackets()
    {
        const qsizetype close = m_text.indexOf(QLatin1Char(')'), m_at + 1);
        if (close < 0)
            return false;
        QString inside;
        for (const QChar c : m_text.sliced(m_at + 1, close - m_at - 1)) {
            if (IsDigit(c))
                inside += c;
            else if (!IsBlank(c))
                return false;
        }
        if (inside.isEmpty())
            return false;
        m_at = close;

        const qsizetype prefix = m_plus ? 0 : InternationalPrefix();
        const QStringView countryCode = prefix < 0 ? QStringView() : QStringView(m_digits).sliced(prefix);
        const bool afterCountryCode = !countryCode.isEmpty() && countryCode.size() == CountryCodeLength(countryCode);
        if (afterCountryCode && inside == QLatin1String("0"))
            return !KeepsTrunkZero(countryCode); // the trunk digit goes whole
        if (afterCountryCode && inside.startsWith(QLatin1Char('0')))
            return false;
        const bool atStart = m_digits.isEmpty() || (prefix < 0 && m_digits == QLatin1String("0"));
        if (!afterCountryCode && !atStart)
            return false;
        if (m_bracketedAt < 0)
            m_bracketedAt = m_digits.size();
        m_digits += inside;
        return true;
    }

    QStringView m_text;
    qsizetype m_at = 0;
    QString m_digits;
    bool m_plus = false;
    qsizetype m_digitsBeforeSlash = -1;
    // Where the first digits written in brackets begin, or -1.
    qsizetype m_bracketedAt = -1;
};

} // namespace

std::optional<QString> CleanedPhoneNumber(QStringView written)
{
    return NumberReader(written).Read();
}
