// Phone numbers as people write them: what is dialled, and what cannot be
// read as one number for certain.
#include "store/phonenumbers.h"

#include "text.h"

#include <gtest/gtest.h>

namespace {

TEST(CleanedPhoneNumber, DropsOnlyTheMarksWhoseMeaningIsCertain)
{
    const struct {
        std::u16string_view written;
        const char *dialled; // nullptr: refused
    } cases[] = {
        // blanks, brackets, dots and dashes between digits
        {u"05321234567", "05321234567"},
        {u"0532 123 45 67", "05321234567"},
        {u"(0532) 123-00-03", "05321230003"},
        {u"0532.123.45.67", "05321234567"},
        {u"0 (532) 123 45 67", "05321234567"},
        {u"(0)20 7946 0000", "02079460000"},
        {u"+90 (532) 123 00 05", "+905321230005"},
        {u"+1 (212) 555-1234", "+12125551234"},
        {u"(0532)-123-4567", "05321234567"},
        {u"0532 -123 4567", "05321234567"},
        {u"\t+90 532 123 45 67 ", "+905321234567"},
        // the special blanks and dashes
        {u"0532\u00A0123\u200745\u202F67", "05321234567"},
        {u"0532\u2010123\u201145\u201367", "05321234567"},
        // the trunk digit "(0)" after a country code goes whole
        {u"+90 (0) 532 123 45 67", "+905321234567"},
        {u"+44 (0)20 7946 0000", "+442079460000"},
        {u"0049 (0)30 1234567", "0049301234567"},
        {u"+49(0)30-1234567", "+49301234567"},
        {u"+7 (0) 495 123 45 67", "+74951234567"},
        {u"+358 (0)9 1234567", "+35891234567"},
        // ... but not where the 0 is dialled, nor anywhere but right after it
        {u"+39 (0)6 1234567", nullptr},
        {u"+378 (0)549 123456", nullptr},
        {u"+379 (0)6 1234567", nullptr},
        {u"0039 (0)6 1234567", nullptr},
        {u"+90 (0532) 123 45 67", nullptr},
        {u"+905 (0) 321234567", nullptr},
        {u"00 (0) 532 123 45 67", nullptr},
        // a trunk 0 joined by brackets to the 0 of an area code: not abroad
        {u"0 (0532) 123 45 67", nullptr},
        {u"(0)0532 123 45 67", nullptr},
        {u"(0)(0532) 123 45 67", nullptr},
        // "area code / number"
        {u"030/1234567", "0301234567"},
        {u"0532/123 00 08", "05321230008"},
        {u"+49 30/1234567", "+49301234567"},
        {u"0532 123 45 67 / 68", nullptr},
        {u"532 123 4567 / 212 555 1234", nullptr},
        {u"030/123/4567", nullptr},
        {u"0532123/4567", nullptr},
        {u"/1234567", nullptr},
        {u"030/", nullptr},
        // dashes that may join two numbers
        {u"0532 123 45 67 - 68", nullptr},
        {u"0532 123 45 67 \u2013 0212 555 12 34", nullptr},
        {u"0532 123 45 67-", nullptr},
        {u"0532 123 45 67 -", nullptr},
        {u"-0532 123 45 67", nullptr},
        {u"0532--1234567", nullptr},
        {u"+-90 532 123 45 67", nullptr},
        // a group in brackets after subscriber digits
        {u"0532 123 45 67 (68)", nullptr},
        {u"0532 (123) 45 67", nullptr},
        {u"(0532 123 45 67", nullptr},
        {u"0532) 123 45 67", nullptr},
        {u"() 0532 123 45 67", nullptr},
        {u"(05-32) 1234567", nullptr},
        // extensions, pauses and service codes
        {u"0532 123 45 67 x 68", nullptr},
        {u"0532 123 45 67 ext 68", nullptr},
        {u"05321234567p68", nullptr},
        {u"05321234567w68", nullptr},
        {u"05321234567#68", nullptr},
        {u"*100#", nullptr},
        {u"*3105321234567", nullptr},
        {u"05321234567P68", nullptr},
        {u"05321234567 X 68", nullptr},
        {u"0800 FLOWERS", nullptr},
        {u"0532+1234567", nullptr},
        {u"++905321234567", nullptr},
        // at most 15 digits after "+" or "00", and in a national number
        {u"+905321234567890", "+905321234567890"},
        {u"+9053212345678901", nullptr},
        {u"00905321234567890", "00905321234567890"},
        {u"009053212345678901", nullptr},
        {u"053212345678901", "053212345678901"},
        {u"0532123456789012", nullptr},
        // no digit at all
        {u"", nullptr},
        {u"---", nullptr},
        {u" - ", nullptr},
        {u"()", nullptr},
        {u"+", nullptr},
        {u"00", nullptr},
        // digits of other scripts are no digits to dial
        {u"\uFF10\uFF15\uFF13\uFF12", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> dialled = CleanedPhoneNumber(c.written);
        if (c.dialled)
            EXPECT_EQ(dialled, QString::fromLatin1(c.dialled)) << S(c.written).toStdString();
        else
            EXPECT_EQ(dialled, std::nullopt) << S(c.written).toStdString() << " gave " << dialled.value_or(QString()).toStdString();
    }
}

} // namespace
