#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The number to dial for a phone number as people write it in a phone book,
// or nothing when what was written cannot be read as one number for
// certain. Only marks whose meaning is certain are dropped:
// - blanks (the no-break, figure and narrow no-break spaces too), "(", ")"
//   and ".";
// - a "-" between digits (the hyphen, non-breaking hyphen and en dash count
//   as "-"), but not one with a blank on both sides or at either end, which
//   may join two numbers;
// - one "/" after an area code of at most 6 digits ("030/1234567");
// - "(0)" right after a country code, the trunk digit that is never dialled
//   after it ("+90 (0) 532 ..."), except where the leading 0 is dialled
//   (+39, +378, +379).
// Refused: any other "/" (two numbers, an extension), a group in brackets
// after the first group of subscriber digits, a country code followed by a
// bracketed group that begins with 0, a trunk 0 that brackets join to the
// 0 of an area code ("0 (0532) ...", which would begin with "00" and go
// abroad), any other character ("p", "w", "x",
// "#", "*", letters), a "+" that does not begin the number, more than 15
// digits after "+" or a leading "00" or in a national number, and no digit
// at all.
std::optional<QString> CleanedPhoneNumber(QStringView written);
