#pragma once

#include <QByteArray>
#include <QString>

// The system's single-byte "ANSI" code page: Windows-1254 unless the
// environment variable TALVINOR_CODEPAGE names another single-byte page.
// Every conversion between text and single bytes goes through here.
namespace platform::codepage {

// Name of the page in use, as iconv knows it.
QString name();

// The byte for one UTF-16 unit; '?' when the page lacks the character.
unsigned char ansiCode(QChar c);
// The character for one byte.
QChar ansiChar(unsigned char byte);

// The text as other programs' ways of writing a letter reach the page:
// each letter composed with the combining marks that follow it (Unicode
// NFC, so "c" + U+0327 is "ç"), and a combining dot above dropped after a
// small "i" (the lower case of "İ" that many programs write). toAnsi and
// canEncode see the text so; a caller that counts what will go out counts
// this text.
QString composed(QStringView text);

// True when the page has a byte for every character of the composed text,
// so that none of them would turn into '?'.
bool canEncode(QStringView text);

// The composed text, one byte per character; '?' for what the page lacks.
QByteArray toAnsi(QStringView text);
QString fromAnsi(QByteArrayView bytes);

} // namespace platform::codepage
