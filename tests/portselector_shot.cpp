// The real window with a port box that finds adapters made of pseudo-terminals, named as real
// ones are, so that the open list can be shown without the hardware (scripts/ports-screenshot.sh
// takes the README's picture of it). Runs until the window is closed.
#include "core/apptitles.h"
#include "tests/fakeadapters.h"
#include "ui/tmainform.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(AppTitles::applicationTitle());

    FakeAdapters adapters;
    const bool plugged =
        adapters.isValid() &&
        !adapters
             .plugInLinked(u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s, u"FT232R USB UART"_s,
                           u"FTDI"_s)
             .isEmpty() &&
        !adapters
             .plugInLinked(
                 u"usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0"_s,
                 u"CP2102 USB to UART Bridge Controller"_s, u"Silicon Labs"_s)
             .isEmpty() &&
        !adapters
             .plugInLinked(u"usb-1a86_USB_Serial-if00-port0"_s, u"USB Serial"_s,
                           u"QinHeng Electronics"_s)
             .isEmpty();
    if (!plugged) {
        std::fputs("portselector_shot: no pseudo-terminals or temporary folder\n", stderr);
        return 1;
    }

    TMainForm MainForm(&QDateTime::currentDateTime, adapters.finder());
    MainForm.show();
    return application.exec();
}
