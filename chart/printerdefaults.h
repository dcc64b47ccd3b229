#pragma once

#include <QPageLayout>
#include <QString>

// What a print queue is set to use when a job does not say. Only the orientation is here: Qt
// reports a queue's default paper (QPrinterInfo::defaultPageSize()) but not whether it prints
// landscape.
struct PrinterDefaults
{
    // The queue's default orientation, the user's own queue options (lpoptions) included;
    // portrait where neither says anything or the print system cannot be asked. `printerName` is
    // QPrinterInfo::printerName(), which may carry a "/instance" part.
    static QPageLayout::Orientation orientation(const QString &printerName);
};
