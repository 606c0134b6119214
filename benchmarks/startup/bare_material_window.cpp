// The yardstick of the start-up benchmark: a bare Qt Quick Controls window in the Material
// style, dark, the program's size, with one line of text. Prints "first-frame" and its
// resident memory once its first frame is shown, then quits, as the program does when
// OSTREL_REPORT_FIRST_FRAME is set.
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls.Material
        ApplicationWindow {
            width: 1280
            height: 800
            visible: true
            Material.theme: Material.Dark
            Label { anchors.centerIn: parent; text: "Hello" }
        }
    )");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            QByteArray rss = "?";
            QFile status(QStringLiteral("/proc/self/status"));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        rss = line.mid(6).simplified();
            std::printf("first-frame rss=%s\n", rss.constData());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        },
        Qt::SingleShotConnection);
    return QGuiApplication::exec();
}
