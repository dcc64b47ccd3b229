#include "core/datalog.h"

#include "core/apptitles.h"
#include "core/datafilewriter.h"
#include "core/displaytexts.h"
#include "core/fileerror.h"

#include <QStringEncoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The texts that open a reading group and stand between its node and its temperature.
constexpr QStringView GroupHeadText = u"  \b-> 节点:";
constexpr QStringView ValueHeadText = u"  温度:";

} // namespace

DataLog::DataLog(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

void DataLog::chooseFile(AcquisitionState &state, const QString &fileName)
{
    state.LogBaseName = fileName;
    state.LogEnabled = true;
}

QString DataLog::filePath(const QString &baseName)
{
    return FileError::fullPath(baseName + u".txt"_s);
}

// The whole line, date and time texts included, is GBK: one encoding for the whole file,
// the one its fixed texts need, whatever the system's own code page is.
QByteArray DataLog::toGbk(QStringView text)
{
    QStringEncoder encoder("GBK");
    if (encoder.isValid())
        return encoder.encode(text);
    // Without a GBK converter only ASCII can be written faithfully.
    QByteArray bytes(text.size(), '?');
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() < 0x80)
            bytes[i] = char(text[i].unicode());
    }
    return bytes;
}

QByteArray DataLog::titleLine()
{
    return toGbk(AppTitles::systemCaption() + u"\r\n"_s);
}

QByteArray DataLog::groupHead()
{
    return toGbk(GroupHeadText);
}

QByteArray DataLog::valueHead()
{
    return toGbk(ValueHeadText);
}

QByteArray DataLog::dataLine(const AcquisitionState &state, int seriesCount,
                             const QLocale &locale) const
{
    const QString date = DisplayTexts::dateText(m_clock().date(), locale);
    const QString time = DisplayTexts::timeText(m_clock().time(), locale);
    QString text = date + u"  "_s + time;
    const int nodes = std::clamp(seriesCount, 0, MaxNodes);
    for (int k = 1; k <= nodes; ++k) {
        text += GroupHeadText;
        text += DisplayTexts::integerText(k);
        text += ValueHeadText;
        text += DisplayTexts::numberText(state.NodeTemps[std::size_t(k)], locale);
    }
    text += u"\r\n"_s;
    // One conversion for the whole line: a converter is not cheap to set up.
    return toGbk(text);
}

QByteArray DataLog::dataLine(const AcquisitionState &state, int seriesCount) const
{
    return dataLine(state, seriesCount, QLocale::system());
}

void DataLog::appendLine(const AcquisitionState &state, int seriesCount) const
{
    appendLineTo(state.LogBaseName + u".txt"_s, state, seriesCount);
}

void DataLog::appendLineTo(const QString &path, const AcquisitionState &state,
                           int seriesCount) const
{
    DataFileWriter::append(path, titleLine(), dataLine(state, seriesCount));
}

void DataLog::checkWritable(const QString &path)
{
    DataFileWriter::checkWritable(path);
}
