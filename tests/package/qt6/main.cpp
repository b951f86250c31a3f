// SPDX-License-Identifier: MIT
// A plain Qt 6 widgets program guarded by the library: the first copy shows
// a window; a later one hands its command line to it and ends with the
// status the first copy's handler returned.
//     qt6-example [ARGUMENT...]   (EXAMPLE_NAME: the instance name)
// The first copy prints "request COUNT folder=HEX token=HEX :HEX..." for each
// request (folder, activation token, arguments), every string hex-encoded,
// and answers with COUNT + 10. The later copy prints "delivered STATUS
// active=yes|no": whether the first copy's window said it was active before
// this copy ended.
#include <OneInstance/Qt6.h>

#include "../Contract.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.Qt6Example");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        const oneinstance::Result r = instance.HandOver(argc, argv);
        return contract::Report("qt6-example", r);
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "qt6-example: running unguarded: %s\n", instance.Error().c_str());

    QApplication app(argc, argv);
    // A main window holding a label, as the GTK program's: assistive
    // technologies see it as a frame (a plain top-level QWidget is a filler).
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("The first copy")));
    window.setWindowTitle(QString::fromStdString(instance.Name()));
    window.resize(320, 160);
    oneinstance::qt6::Attach(instance, &window);
    instance.OnRequest([](const oneinstance::Request& r) { return contract::Answer(r); });
    window.show();
    return app.exec();
}
