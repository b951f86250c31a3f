// The Qt 6 helper's peer: tests/package/qt6/main.cpp's window, a label of
// the same size and title, without the guard.
//     bare-qt6   (EXAMPLE_NAME: the title)
#include <QApplication>
#include <QLabel>

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("The first copy"));
    window.setWindowTitle(QString::fromUtf8(name && *name ? name : "org.example.Qt6Example"));
    window.resize(320, 160);
    window.show();
    return app.exec();
}
