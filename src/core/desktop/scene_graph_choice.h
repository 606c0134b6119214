#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// Which scene graph draws the program's windows.
enum class SceneGraph {
    Platform, // the platform's own choice (OpenGL on Linux)
    Software, // Qt Quick's software renderer: redraws only what changed, with the CPU
};

// Whether an OpenGL renderer string names one that draws with the CPU (Mesa's llvmpipe,
// softpipe and swrast).
bool isSoftwareRasterizer(const QString &renderer);

// OpenGL drawn by the CPU redraws the whole window for every frame, which on a wide
// window costs far more than the few pixels a playing song changes; the software
// renderer draws only those. A scene graph named in the environment (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) is left as chosen, and so is a platform that draws without OpenGL.
// `renderer` is OpenGL's renderer string, none when OpenGL cannot be used.
SceneGraph chooseSceneGraph(bool chosenInEnvironment, const QString &platform,
                            const std::optional<QString> &renderer);

// The renderer string of the OpenGL the platform gives, none when there is none.
// Needs the application object.
std::optional<QString> openGlRenderer();

// Chooses and applies the scene graph for this run: before the first window, after the
// application object. Returns the choice.
SceneGraph applySceneGraphChoice();

} // namespace ostrel
