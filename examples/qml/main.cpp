// SPDX-License-Identifier: MIT
// A QML program with one copy per user: a later copy hands its command line
// to the first one and ends with its answer; the first copy's QML window
// lists what it was handed and comes to the front each time.
//     qml-example [ARGUMENT...]
// EXAMPLE_NAME, when set, replaces the instance name (tests run copies of
// their own side by side).
#include <OneInstance/Qt6.h>

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStringList>
#include <QStringListModel>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The window, kept in the program: a project of its own would load it from
// its resources (qt_add_qml_module).
const char* const kWindow = R"(
import QtQuick
import QtQuick.Window

Window {
    width: 420
    height: 240
    Column {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4
        Text { text: "What later copies handed over:" }
        Repeater {
            model: handedOver
            Text { text: display }
        }
    }
}
)";

// Arguments and folders are bytes in the locale's encoding, as file names are.
QString Shown(const std::string& bytes)
{
    return bytes.empty() ? QStringLiteral("''") : QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.QmlExample");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        // Before QGuiApplication: a later copy never connects to the display.
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) {
            std::fprintf(stderr, "qml-example: not delivered: %s\n", r.Error.c_str());
            return 1;
        }
        return r.ExitStatus;
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "qml-example: running unguarded: %s\n", instance.Error().c_str());

    QGuiApplication app(argc, argv);
    QStringListModel handedOver;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("handedOver"), &handedOver);
    engine.loadData(kWindow);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        std::fprintf(stderr, "qml-example: the QML window could not be made\n");
        return 1;
    }
    const QString title = QString::fromStdString(instance.Name());
    window->setTitle(title);

    oneinstance::qt6::Attach(instance, window);
    instance.OnRequest([&](const oneinstance::Request& r) {
        QStringList arguments;
        for (const std::string& a : r.Arguments) arguments << Shown(a);
        const QString shown = arguments.join(QLatin1Char(' '));
        const int row = handedOver.rowCount();
        handedOver.insertRows(row, 1);
        handedOver.setData(handedOver.index(row), QStringLiteral("%1   (in %2)").arg(shown, Shown(r.Folder)));
        window->setTitle(shown.isEmpty() ? title : title + QStringLiteral(" — ") + shown);
        r.Print("shown in the first copy, process " + std::to_string(QCoreApplication::applicationPid()) + "\n");
        // The later copy's exit status.
        return static_cast<int>(r.Arguments.size());
    });
    window->show();
    return app.exec();
}
