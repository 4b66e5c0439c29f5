/*
 * Names one font family for the forms and registers replacements where it is not installed. The
 * substitution table is shared by the whole process, so it is filled once, while font() just asks
 * for the family by name.
 */
#include "UiFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace UiFonts {

const char* const kFamily = "맑은 고딕";

void installKoreanFontSubstitution()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    const QString family = QString::fromUtf8(kFamily);
    if (QFontDatabase().families().contains(family)) {
        return;
    }
    // Korean families found on Linux desktops, most similar to the Windows font first.
    QFont::insertSubstitutions(family, {QStringLiteral("NanumBarunGothic"), QStringLiteral("NanumGothic"),
                                        QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR"),
                                        QStringLiteral("UnDotum"), QStringLiteral("Baekmuk Gulim")});
}

QFont font(int pointSize, int weight)
{
    QFont f;
    f.setFamily(QString::fromUtf8(kFamily));
    f.setPointSize(pointSize);
    // An unset weight lets a widget inherit it from its parent.
    if (weight != kUnsetWeight) {
        f.setWeight(weight);
    }
    return f;
}

} // namespace UiFonts
