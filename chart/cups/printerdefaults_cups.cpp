#include "chart/printerdefaults.h"

// Only for the types and the functions' signatures: libcups itself is loaded when a print asks
// for the defaults, so that the program does not pull it and its dependencies in at start-up.
#include <cups/cups.h>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <strings.h>

namespace {

#ifdef Q_OS_MACOS
constexpr char CupsLibrary[] = "libcups.2.dylib";
#else
constexpr char CupsLibrary[] = "libcups.so.2";
#endif

struct LibraryClose
{
    void operator()(void *handle) const { dlclose(handle); }
};

// The few calls made into libcups, looked up in the library loaded for this question.
class CupsCalls
{
public:
    CupsCalls()
        // RTLD_NODELETE: libcups keeps thread-specific data and may be in use by Qt's print
        // support, so closing the handle must never unload it.
        : m_library(dlopen(CupsLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
    {
        if (!m_library)
            return;
        getNamedDest = symbol<decltype(&cupsGetNamedDest)>("cupsGetNamedDest");
        getOption = symbol<decltype(&cupsGetOption)>("cupsGetOption");
        freeDests = symbol<decltype(&cupsFreeDests)>("cupsFreeDests");
    }

    bool isComplete() const { return getNamedDest && getOption && freeDests; }

    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsGetOption) getOption = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;

private:
    template <typename Function> Function symbol(const char *name) const
    {
        return reinterpret_cast<Function>(dlsym(m_library.get(), name));
    }

    std::unique_ptr<void, LibraryClose> m_library;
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
    const CupsCalls cups;
    if (!cups.isComplete())
        return QPageLayout::Portrait;
    const QByteArray name = printerName.section(u'/', 0, 0).toLocal8Bit();
    const QByteArray instance = printerName.section(u'/', 1).toLocal8Bit();
    // The named destination carries the server's job defaults (orientation-requested-default
    // shows up as "orientation-requested") with the user's lpoptions laid over them.
    const auto freeDest = [&cups](cups_dest_t *dest) { cups.freeDests(1, dest); };
    const std::unique_ptr<cups_dest_t, decltype(freeDest)> dest(
        cups.getNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                          instance.isEmpty() ? nullptr : instance.constData()),
        freeDest);
    if (!dest)
        return QPageLayout::Portrait;
    const char *requested =
        cups.getOption("orientation-requested", dest->num_options, dest->options);
    const char *landscape = cups.getOption("landscape", dest->num_options, dest->options);
    const bool isLandscape =
        requested ? isLandscapeValue(requested) : landscape && isSetFlag(landscape);
    return isLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}
