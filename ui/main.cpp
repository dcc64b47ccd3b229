#include "core/apptitles.h"
#include "ui/tmainform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Only the name: a display name would be appended to every window caption on X11. Error
    // boxes carry the application title themselves.
    QApplication::setApplicationName(AppTitles::applicationTitle());

    TMainForm MainForm;
    MainForm.show();
    application.exec();
    return 0;
}
