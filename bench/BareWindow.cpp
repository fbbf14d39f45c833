// The floor of bench_Startup: a bare Qt program that shows one empty window and says so, linked to
// Qt's widgets alone, the least a Qt program with a window costs in time and memory.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 500);
    window.show();
    QTimer::singleShot(0, [] {
        std::fprintf(stderr, "bare window shown\n");
        std::fflush(stderr);
    });
    return app.exec();
}
