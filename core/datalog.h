#pragma once

#include "core/acquisitionstate.h"
#include "core/clock.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringView>

// The data file: a title line when the file is created, then one GBK line per tick with the
// date, the time and the temperature of every node that has a chart series. The file is opened
// and closed again at every tick.
class DataLog
{
public:
    explicit DataLog(Clock clock);

    // After the data file dialog was confirmed: every following tick logs to fileName + ".txt".
    static void chooseFile(AcquisitionState &state, const QString &fileName);

    // The file a base name logs to, as shown in messages: the suffix is always appended.
    static QString filePath(const QString &baseName);

    static QByteArray titleLine();
    // What opens node k's reading group ("  \b-> 节点:"), and what stands between k and its
    // temperature ("  温度:"), as the file holds them.
    static QByteArray groupHead();
    static QByteArray valueHead();
    // A text as the file holds it: GBK, or only its ASCII where no GBK converter exists.
    static QByteArray toGbk(QStringView text);

    // The bytes of this tick's line for seriesCount nodes, CR LF included.
    QByteArray dataLine(const AcquisitionState &state, int seriesCount,
                        const QLocale &locale) const;
    QByteArray dataLine(const AcquisitionState &state, int seriesCount) const;

    // Appends this tick's line to the file, creating it with its title line when it is
    // missing. Throws AppError; a failed line leaves the file as it was.
    void appendLine(const AcquisitionState &state, int seriesCount) const;
    // The same for a file named exactly `path`, with no suffix added.
    void appendLineTo(const QString &path, const AcquisitionState &state, int seriesCount) const;
    // Throws the AppError a line for `path` would meet for want of access, opening the file as
    // a line does, or creating it and removing it again when it is missing. Writes nothing.
    static void checkWritable(const QString &path);

private:
    Clock m_clock;
};
