#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a poppler tool (pdfinfo, pdftotext, pdftoppm) writes on its standard output; "<failed>"
// when it fails or does not end within a minute.
QByteArray popplerOutput(const QString &tool, const QStringList &arguments);

// The text of a PDF's pages, laid out as on the page; "<failed>" when it cannot be read.
QString pdfText(const QString &pdf);
