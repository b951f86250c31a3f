// SPDX-License-Identifier: MIT
// A plain QML program guarded by the library: the first copy shows a QML
// window (a QQuickWindow); a later one hands its command line to it and ends
// with the status the first copy's handler returned.
//     qml-example [ARGUMENT...]   (EXAMPLE_NAME: the instance name)
// The first copy prints "request COUNT folder=HEX token=HEX :HEX..." for each
// request (folder, activation token, arguments), every string hex-encoded,
// and answers with COUNT + 10. The later copy prints "delivered STATUS
// active=yes|no": whether the first copy's window said it was active before
// this copy ended.
#include <OneInstance/Qt6.h>

#include "../Contract.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kWindow = R"(
import QtQuick
import QtQuick.Window

Window {
    width: 320
    height: 160
    Text { anchors.centerIn: parent; text: "The first copy" }
}
)";

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("EXAMPLE_NAME");
    oneinstance::Instance instance(name && *name ? name : "org.example.QmlExample");
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        const oneinstance::Result r = instance.HandOver(argc, argv);
        return contract::Report("qml-example", r);
    }
    if (instance.GetRole() == oneinstance::Role::Unguarded)
        std::fprintf(stderr, "qml-example: running unguarded: %s\n", instance.Error().c_str());

    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(kWindow);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        std::fprintf(stderr, "qml-example: the QML window could not be made\n");
        return 1;
    }
    // Set before the first frame is shown: the title is what peers look for.
    window->setTitle(QString::fromStdString(instance.Name()));
    oneinstance::qt6::Attach(instance, window);
    instance.OnRequest([](const oneinstance::Request& r) { return contract::Answer(r); });
    window->show();
    return app.exec();
}
