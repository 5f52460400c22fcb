// The yardstick for start-up: an empty QMainWindow of the same Qt, shown the plain way.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(760, 680);  // the program's window size
    window.show();
    return QApplication::exec();
}
