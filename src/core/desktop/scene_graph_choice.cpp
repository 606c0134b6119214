/*
 * Finds out whether OpenGL would be drawn by the CPU and, if so, switches Qt Quick to its software
 * renderer. applySceneGraphChoice() gathers the facts, and chooseSceneGraph() decides from its
 * arguments alone. The X server is asked first because that is cheap; an OpenGL context is created
 * only when the server offers direct rendering or there is no X server to ask. An unknown answer
 * travels as an empty optional and leaves the platform's choice in place.
 */
#include "core/desktop/scene_graph_choice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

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
    // A substring is enough, since drivers add details: "llvmpipe (LLVM, 256 bits)" still matches
    // "llvmpipe".
    for (const QString &name : kNames)
        if (renderer.contains(name, Qt::CaseInsensitive))
            return true;
    return false;
}

SceneGraph chooseSceneGraph(bool chosenInEnvironment, const QString &platform,
                            std::optional<bool> openGlOnCpu) {
    if (chosenInEnvironment || !openGlOnCpu)
        return SceneGraph::Platform;
    // These draw into memory without OpenGL; Qt picks the software renderer there itself.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return SceneGraph::Platform;
    return *openGlOnCpu ? SceneGraph::Software : SceneGraph::Platform;
}

std::optional<QString> openGlRenderer() {
#if QT_CONFIG(opengl)
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    // A context needs a surface to become current, and this one avoids opening a window. It takes
    // the context's format because the two must be compatible.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name =
        reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // Copies the text while the context is current, since the driver owns it. A null name becomes
    // an empty string, which isSoftwareRasterizer() doesn't count as software.
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
#else
    return std::nullopt;
#endif
}

std::optional<bool> xServerRendersDirectly() {
#if QT_CONFIG(xcb)
    // The interface is null on a platform other than X11, such as Wayland, and the answer is then
    // unknown rather than false.
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    for (const char *name : {"DRI3", "DRI2"}) {
        const xcb_query_extension_cookie_t cookie =
            xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
        const bool present = reply && reply->present;
        // xcb leaves the reply for the caller to free; it is null when the query failed, which
        // free() accepts.
        std::free(reply);
        if (present)
            return true;
    }
    return false;
#else
    return std::nullopt;
#endif
}

SceneGraph applySceneGraphChoice() {
    const bool chosen = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
                        qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    const QString platform = QGuiApplication::platformName();
    std::optional<bool> onCpu;
    QString reason;
#ifndef Q_OS_WIN // Windows draws with Direct3D, which has its own fallback.
    // Skips the probes where chooseSceneGraph() would ignore their answer.
    const bool probe =
        !chosen && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    // The comparison with false matters: an empty optional is not equal to false, so without an X
    // server OpenGL is asked next. A plain `!` would be true for the empty optional as well.
    if (probe && xServerRendersDirectly() == false) {
        onCpu = true;
        reason = QStringLiteral("the X server offers no direct rendering");
    } else if (probe) {
        if (const std::optional<QString> renderer = openGlRenderer()) {
            onCpu = isSoftwareRasterizer(*renderer);
            reason = *renderer;
        }
    }
#endif
    const SceneGraph choice = chooseSceneGraph(chosen, platform, onCpu);
    if (choice == SceneGraph::Software) {
        qCInfo(sceneGraphLog).noquote()
            << QStringLiteral("OpenGL is drawn by the CPU here (%1): the windows use the "
                              "software renderer")
                   .arg(reason);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return choice;
}

} // namespace ostrel
