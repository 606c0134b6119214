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
// `openGlOnCpu`: whether OpenGL here is drawn by the CPU, none when there is no OpenGL.
SceneGraph chooseSceneGraph(bool chosenInEnvironment, const QString &platform,
                            std::optional<bool> openGlOnCpu);

// Whether the X server this program is shown on offers direct rendering (DRI3 or DRI2): without
// it, OpenGL on X is drawn by the CPU. Null without an X server.
std::optional<bool> xServerRendersDirectly();

// The renderer string of the OpenGL the platform gives, none when there is none.
// Needs the application object.
std::optional<QString> openGlRenderer();

// Chooses and applies the scene graph for this run: before the first window, after the
// application object. An X server without direct rendering settles it without loading an
// OpenGL driver into the program (Mesa's alone holds some 50 MB); otherwise OpenGL is asked.
// Returns the choice.
SceneGraph applySceneGraphChoice();

} // namespace ostrel
