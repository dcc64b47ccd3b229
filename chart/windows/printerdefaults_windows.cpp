#include "chart/printerdefaults.h"

#include <QPrinter>
#include <QPrinterInfo>

// A QPrinter made for a Windows printer starts from its driver's defaults, orientation included.
QPageLayout::Orientation PrinterDefaults::orientation(const QString &printerName)
{
    const QPrinter printer(QPrinterInfo::printerInfo(printerName), QPrinter::HighResolution);
    return printer.pageLayout().orientation();
}
