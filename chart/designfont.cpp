#include "chart/designfont.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

QFont designFont()
{
    const QStringList wanted{u"宋体"_s, u"SimSun"_s, u"WenQuanYi Zen Hei"_s};
    // A family the font database lacks sends Qt to fontconfig for its substitutes (about a
    // millisecond a script) before it tries the next one, so only the installed ones are named;
    // with none of them installed, Qt's own substitutes for the first are what is wanted.
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    std::ranges::copy_if(wanted, std::back_inserter(families), [&](const QString &family) {
        return installed.contains(family, Qt::CaseInsensitive);
    });
    QFont font;
    font.setFamilies(families.isEmpty() ? wanted : families);
    font.setPixelSize(12);
    font.setBold(false);
    return font;
}
