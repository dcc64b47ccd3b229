// The reference for the start-up benchmark: a hello-world Qt Widgets window of the program's
// size, built with the same compiler, flags and Qt as the program.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.setFixedSize(796, 462);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello, world"), &window));
    window.show();
    return application.exec();
}
