// SPDX-License-Identifier: MIT
// A Qt widgets program on the helper (Qt 5 or Qt 6, as it is built) whose
// handler does what the checks need:
//     qt5-peer|qt6-peer [modal | throw | ARGUMENT]...   (EXAMPLE_NAME: the instance name)
// The first copy prints "begin N ARGUMENT..." and "end N" around its N-th
// request and answers with N + 10. "modal" runs a modal dialog titled
// "Modal.NAME.N" in the handler (a nested loop, ended by Escape); "throw"
// makes the handler throw. A later copy prints "delivered STATUS" or
// "not delivered: WHY".
#include <QtGlobal>
#if QT_VERSION_MAJOR >= 6
#include <OneInstance/Qt6.h>
namespace helper = oneinstance::qt6;
#else
#include <OneInstance/Qt5.h>
namespace helper = oneinstance::qt5;
#endif

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.QtPeer");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) {
            std::printf("not delivered: %s\n", r.Error.c_str());
            return 1;
        }
        std::printf("delivered %d\n", r.ExitStatus);
        return r.ExitStatus;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromStdString(instance.Name()));
    window.resize(320, 160);
    helper::Attach(instance, &window);
    int served = 0;
    instance.OnRequest([&](const oneinstance::Request& r) {
        const int n = ++served;
        std::string line = "begin " + std::to_string(n);
        for (const std::string& a : r.Arguments) line += " " + a;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        for (const std::string& a : r.Arguments) {
            if (a == "throw") throw std::runtime_error("thrown by the handler");
            if (a == "modal") {
                QDialog dialog(&window);
                dialog.setWindowTitle(QStringLiteral("Modal.%1.%2").arg(QString::fromStdString(instance.Name())).arg(n));
                (new QVBoxLayout(&dialog))->addWidget(new QLabel(QStringLiteral("A modal dialog")));
                dialog.exec();
            }
        }
        std::printf("end %d\n", n);
        std::fflush(stdout);
        return n + 10;
    });
    window.show();
    return app.exec();
}
