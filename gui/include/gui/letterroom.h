#pragma once

#include <QFont>

class QTextEdit;

namespace gui {

// What a line of text in a font needs above and below its baseline so that
// every letter is drawn whole: the capitals with marks above (Ö, Ü, İ, Ğ)
// reach higher than many fonts' ascent, and the descenders (Ç, Ş, ğ, g)
// reach down to their descent.
struct LetterRoom {
    int ascent = 0;
    int descent = 0;
    int height() const { return ascent + descent; }
};
LetterRoom RoomForLetters(const QFont &font);

// Pixels to add both above and below a line that is centred in its room so
// that it holds RoomForLetters; 0 for a font whose own ascent and descent
// hold it.
int LetterPadding(const QFont &font);

// The windows' style (Fusion) with rows of lists and tables and their
// headers tall enough for RoomForLetters of their font, and headers that
// cut their text as their elide mode says. Made the
// application's style by the first skinned window; calling it again does
// nothing.
void UseWindowStyle();

// Gives every line of the text box RoomForLetters of its font, now and
// whenever its text changes (lines otherwise stand as close as the font's
// ascent and descent, and a mark above a capital runs into the descender
// of the line above).
void GiveLinesRoom(QTextEdit *box);

} // namespace gui
