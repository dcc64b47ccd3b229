#include "serial/commdevicepath.h"

using namespace Qt::StringLiterals;

#ifdef Q_OS_WIN

QString commDevicePath(const QString &commName)
{
    return commName;
}

#else

namespace {

// n of "COMn" written as plain decimal without a leading zero, or 0 when the text is not that.
// Leading zeros are refused so that each device has exactly one COM name.
int comPortNumber(QStringView name)
{
    if (!name.startsWith(u"COM") || name.size() == 3 || name.size() > 3 + 6)
        return 0;
    const QStringView digits = name.sliced(3);
    if (digits.front() == u'0')
        return 0;
    int number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

} // namespace

QString commDevicePath(const QString &commName)
{
    QStringView name(commName);
    if (name.startsWith(u"\\\\.\\"))
        name = name.sliced(4);

    if (const int number = comPortNumber(name); number > 0)
        return u"/dev/ttyS"_s + QString::number(number - 1);
    if (name.startsWith(u'/'))
        return name.toString();
    return u"/dev/"_s + name.toString();
}

#endif
