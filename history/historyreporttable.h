#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

// A table of the report: a heading, then column titles and rows of right-aligned texts, split
// into blocks side by side where the page is wide enough, so that 50 nodes fit under the chart.
class HistoryReportTable
{
public:
    HistoryReportTable(QString heading, QStringList header, std::vector<QStringList> rows,
                       const QFont &font);

    // Lays the rows out in as many blocks as `width` holds, but a block holds at least a few
    // rows.
    void layout(int width);
    QSize size() const;
    void draw(QPainter &painter, QPoint topLeft) const;

private:
    int blockWidth() const;
    int rowsPerBlock() const;

    QString m_heading;
    QStringList m_header;
    std::vector<QStringList> m_rows;
    QFont m_font;
    QFont m_headingFont;
    std::vector<int> m_columnWidths;
    int m_blocks = 1;
};
