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

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.Qt6Example");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) {
            std::fprintf(stderr, "qt6-example: not delivered: %s\n", r.Error.c_str());
            return 1;
        }
        std::printf("delivered %d active=%s\n", r.ExitStatus, r.Active ? "yes" : "no");
        return r.ExitStatus;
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
    instance.OnRequest([](const oneinstance::Request& r) {
        std::string line = "request " + std::to_string(r.Arguments.size()) + " folder=" + Hex(r.Folder) +
                           " token=" + Hex(r.ActivationToken);
        for (const std::string& a : r.Arguments) line += " :" + Hex(a);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return static_cast<int>(r.Arguments.size()) + 10;
    });
    window.show();
    return app.exec();
}
