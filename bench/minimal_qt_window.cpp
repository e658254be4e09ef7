// The least Qt widgets program with a main window: the baseline of the
// launcher's start to its shown window.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1000, 640);
    window.show();
    return application.exec();
}
