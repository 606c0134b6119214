// Which scene graph the program draws with: the rules, and the real choice on an X server
// without a graphics card (Xvfb), where OpenGL is drawn by the CPU.
#include "core/desktop/scene_graph_choice.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using namespace ostrel;

// Needed for the SceneGraph column in choice_data; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ostrel::SceneGraph)

class TestSceneGraphChoice : public QObject {
    Q_OBJECT
private slots:
    void rasterizers_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("swrast") << "Software Rasterizer" << true;
        QTest::newRow("a graphics card") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        // Mentioning LLVM is not enough to count as software: this text and the llvmpipe one both
        // contain "LLVM 15.0.6", and only llvmpipe gives true.
        QTest::newRow("another card")
            << "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void rasterizers() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRasterizer(renderer), software);
    }

    void choice_data() {
        QTest::addColumn<bool>("chosenInEnvironment");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<std::optional<bool>>("openGlOnCpu");
        QTest::addColumn<SceneGraph>("expected");
        // The optional has three states: true when the CPU draws OpenGL, false when a card does,
        // and empty when there is no OpenGL.
        const std::optional<bool> cpu = true;
        const std::optional<bool> card = false;
        QTest::newRow("X11, drawn by the CPU") << false << "xcb" << cpu << SceneGraph::Software;
        QTest::newRow("Wayland, drawn by the CPU")
            << false << "wayland" << cpu << SceneGraph::Software;
        QTest::newRow("a graphics card") << false << "xcb" << card << SceneGraph::Platform;
        QTest::newRow("no OpenGL")
            << false << "xcb" << std::optional<bool>() << SceneGraph::Platform;
        // Differs from the first row only in the environment flag, which turns Software into
        // Platform: a choice made there is left alone.
        QTest::newRow("chosen in the environment") << true << "xcb" << cpu << SceneGraph::Platform;
        // Drawing by the CPU leads to Software on xcb and wayland, but not on this platform.
        QTest::newRow("offscreen") << false << "offscreen" << cpu << SceneGraph::Platform;
    }
    void choice() {
        QFETCH(bool, chosenInEnvironment);
        QFETCH(QString, platform);
        QFETCH(std::optional<bool>, openGlOnCpu);
        QFETCH(SceneGraph, expected);
        QCOMPARE(chooseSceneGraph(chosenInEnvironment, platform, openGlOnCpu), expected);
    }

    // The real probe and choice, and a window that then draws with it. Xvfb renders
    // nothing directly, and its OpenGL is Mesa's on the CPU when there is any.
    void windowsFollowTheChoice() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under Xvfb)");
        const std::optional<bool> direct = xServerRendersDirectly();
        QVERIFY(direct.has_value());
        const std::optional<QString> renderer = openGlRenderer();
        // Without direct rendering, a renderer that is found must be a CPU one. If none is found
        // there is nothing to compare.
        if (!*direct && renderer)
            QVERIFY2(isSoftwareRasterizer(*renderer), qPrintable(*renderer));
        // Must run before the window below is created, because Qt Quick takes its graphics API
        // from the setting in force when the first window is made.
        const SceneGraph choice = applySceneGraphChoice();
        // Indirect rendering alone is enough: with direct false and no renderer, onCpu is true and
        // Software is expected. With direct true, the renderer's name decides, and a missing
        // renderer gives Platform.
        const bool onCpu = !*direct || (renderer && isSoftwareRasterizer(*renderer));
        QCOMPARE(choice, onCpu ? SceneGraph::Software : SceneGraph::Platform);
        QQuickWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.rendererInterface());
        const bool software =
            window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        QCOMPARE(software, choice == SceneGraph::Software);
    }
};

// Creates the GUI application before the tests run, which platformName() and the window depend on.
QTEST_MAIN(TestSceneGraphChoice)
#include "tst_scene_graph_choice.moc"
