// Fonts of the window layer. The forms name the Windows UI font
// "맑은 고딕"; elsewhere it is mapped to an installed Korean family so
// that Hangul renders.
#ifndef ORVO4_UIFONTS_H
#define ORVO4_UIFONTS_H

#include <QFont>
#include <QString>

namespace UiFonts {

extern const char* const kFamily; // "맑은 고딕"

// Idempotent; call before the first widget is built.
void installKoreanFontSubstitution();

constexpr int kUnsetWeight = -1;

// The forms' font: the family above at the given point size and, when given, weight.
QFont font(int pointSize, int weight = kUnsetWeight);

} // namespace UiFonts

#endif // ORVO4_UIFONTS_H
