/*
 * Builds a fresh font on each call, so callers may alter theirs.
 */
#include "chart/designfont.h"

#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

QFont designFont()
{
    QFont font;
    // Qt tries these in order.
    font.setFamilies({u"宋体"_s, u"SimSun"_s, u"WenQuanYi Zen Hei"_s});
    font.setPixelSize(12);
    font.setBold(false);
    return font;
}
