#include "core/desktop/scene_graph_choice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>

#if QT_CONFIG(opengl)
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#endif

namespace ostrel {

namespace {
Q_LOGGING_CATEGORY(sceneGraphLog, "ostrel.scenegraph")
} // namespace

bool isSoftwareRasterizer(const QString &renderer) {
    static const QStringList kNames{QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                    QStringLiteral("software rasterizer"),
                                    QStringLiteral("swrast")};
    for (const QString &name : kNames)
        if (renderer.contains(name, Qt::CaseInsensitive))
            return true;
    return false;
}

SceneGraph chooseSceneGraph(bool chosenInEnvironment, const QString &platform,
                            const std::optional<QString> &renderer) {
    if (chosenInEnvironment || !renderer)
        return SceneGraph::Platform;
    // These draw into memory without OpenGL; Qt picks the software renderer there itself.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return SceneGraph::Platform;
    return isSoftwareRasterizer(*renderer) ? SceneGraph::Software : SceneGraph::Platform;
}

std::optional<QString> openGlRenderer() {
#if QT_CONFIG(opengl)
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name =
        reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
#else
    return std::nullopt;
#endif
}

SceneGraph applySceneGraphChoice() {
    const bool chosen = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
                        qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    const QString platform = QGuiApplication::platformName();
#ifdef Q_OS_WIN
    // Windows draws with Direct3D, which has its own fallback; OpenGL says nothing of it.
    const std::optional<QString> renderer;
#else
    const bool probe =
        !chosen && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    const std::optional<QString> renderer = probe ? openGlRenderer() : std::nullopt;
#endif
    const SceneGraph choice = chooseSceneGraph(chosen, platform, renderer);
    if (choice == SceneGraph::Software) {
        qCInfo(sceneGraphLog).noquote()
            << QStringLiteral("OpenGL is drawn by the CPU here (%1): the windows use the "
                              "software renderer")
                   .arg(*renderer);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return choice;
}

} // namespace ostrel
