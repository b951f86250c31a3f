// SPDX-License-Identifier: MIT
// A Qt 5 program with one copy per user: a later copy hands its command line
// to the first one and ends with its answer; the first copy lists what it was
// handed and comes to the front each time.
//     qt5-example [ARGUMENT...]
// EXAMPLE_NAME, when set, replaces the instance name (tests run copies of
// their own side by side).
#include <OneInstance/Qt5.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Arguments and folders are bytes in the locale's encoding, as file names are.
QString Shown(const std::string& bytes)
{
    return bytes.empty() ? QStringLiteral("''") : QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.Qt5Example");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        // Before QApplication: a later copy never connects to the display.
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) {
            std::fprintf(stderr, "qt5-example: not delivered: %s\n", r.Error.c_str());
            return 1;
        }
        return r.ExitStatus;
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "qt5-example: running unguarded: %s\n", instance.Error().c_str());

    QApplication app(argc, argv);
    const QString title = QString::fromStdString(instance.Name());
    QWidget window;
    window.setWindowTitle(title);
    window.resize(420, 240);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("What later copies handed over:")));
    auto* list = new QListWidget;
    layout->addWidget(list);

    oneinstance::qt5::Attach(instance, &window);
    instance.OnRequest([&](const oneinstance::Request& r) {
        QStringList arguments;
        for (const std::string& a : r.Arguments) arguments << Shown(a);
        const QString shown = arguments.join(QLatin1Char(' '));
        list->addItem(QStringLiteral("%1   (in %2)").arg(shown, Shown(r.Folder)));
        window.setWindowTitle(shown.isEmpty() ? title : title + QStringLiteral(" — ") + shown);
        r.Print("shown in the first copy, process " + std::to_string(QCoreApplication::applicationPid()) + "\n");
        // The later copy's exit status.
        return static_cast<int>(r.Arguments.size());
    });
    window.show();
    return app.exec();
}
