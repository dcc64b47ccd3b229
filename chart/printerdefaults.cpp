#include "chart/printerdefaults.h"

#include <cups/cups.h>

#include <cstdlib>
#include <strings.h>
#include <memory>

namespace {

struct DestFree
{
    void operator()(cups_dest_t *dest) const { cupsFreeDests(1, dest); }
};

// IPP orientation-requested: 3 portrait, 4 landscape, 5 reverse landscape, 6 reverse portrait.
// Qt has no reversed orientations; a reversed one is printed the plain way round.
bool isLandscapeValue(const char *orientationRequested)
{
    const long value = std::strtol(orientationRequested, nullptr, 10);
    return value == 4 || value == 5;
}

// "landscape" is a flag, as on the lp command line: present without a value means yes.
bool isSetFlag(const char *flag)
{
    for (const char *off : {"no", "off", "false", "0"}) {
        if (strcasecmp(flag, off) == 0)
            return false;
    }
    return true;
}

} // namespace

QPageLayout::Orientation PrinterDefaults::orientation(const QString &printerName)
{
    const QByteArray name = printerName.section(u'/', 0, 0).toLocal8Bit();
    const QByteArray instance = printerName.section(u'/', 1).toLocal8Bit();
    // The named destination carries the server's job defaults (orientation-requested-default
    // shows up as "orientation-requested") with the user's lpoptions laid over them.
    const std::unique_ptr<cups_dest_t, DestFree> dest(cupsGetNamedDest(
        CUPS_HTTP_DEFAULT, name.constData(), instance.isEmpty() ? nullptr : instance.constData()));
    if (!dest)
        return QPageLayout::Portrait;
    const char *requested =
        cupsGetOption("orientation-requested", dest->num_options, dest->options);
    const char *landscape = cupsGetOption("landscape", dest->num_options, dest->options);
    const bool isLandscape =
        requested ? isLandscapeValue(requested) : landscape && isSetFlag(landscape);
    return isLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}
