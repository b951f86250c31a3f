// SPDX-License-Identifier: MIT
// The Qt 6 helper's peer: tests/package/qt6/main.cpp's window, of the same
// size, title and label, without the guard.
//     bare-qt6   (EXAMPLE_NAME: the title)
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    QApplication app(argc, argv);
    // A main window holding a label, as the GTK program's: assistive
    // technologies see it as a frame (a plain top-level QWidget is a filler).
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("The first copy")));
    window.setWindowTitle(QString::fromUtf8(name && *name ? name : "org.example.Qt6Example"));
    window.resize(320, 160);
    window.show();
    return app.exec();
}
