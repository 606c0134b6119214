/*
 * Calculates what the player's controls show and how they react, apart from any view. The
 * functions keep no state between calls: each result follows from the arguments, or from the
 * focused item's properties and parents. Inputs such as a zero duration, an absent track or a
 * limit below its minimum get a defined result, since QML bindings can evaluate before real values
 * arrive. The sheet functions work the same way, with the caller passing the previous drag state
 * back in.
 */
#include "features/player/view/player_view_rules.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>

namespace ostrel {

PlayFlags playFlags(const std::optional<EngineState> &engine, LoadingForm form) {
    if (!engine)
        return {};
    return {engine->isPlayingAndReady(),
            form == LoadingForm::Plain ? engine->isLoading() : engine->isWantedLoading()};
}

double progressFraction(qint64 positionMs, qint64 durationMs) {
    if (durationMs < 1)
        return 0.0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

qint64 positionOnTrack(qint64 positionMs, qint64 durationMs, double trackWidth) {
    // Written as a negation so that a NaN width is turned away too. Example: 1234 ms of 200000 on
    // a track 300 wide falls in pixel 1 (1.85 rounded down), which starts at 666.67 ms, so the
    // result is 667.
    if (!(trackWidth >= 1) || durationMs < trackWidth || positionMs <= 0 ||
        positionMs >= durationMs)
        return positionMs;
    // Multiplied before divided: whole pixel and millisecond counts stay exact.
    const double pixel = std::floor(double(positionMs) * trackWidth / double(durationMs));
    // The pixel's first whole millisecond, never past the position itself.
    return std::min(positionMs, qint64(std::ceil(pixel * double(durationMs) / trackWidth)));
}

double progressWidth(qint64 positionMs, qint64 durationMs, double trackWidth) {
    if (!(trackWidth > 0) || durationMs < 1)
        return 0.0;
    // Clamped before scaling, so the width stays between 0 and the track's own. 1234 ms and its
    // pixel start 667 from the example above both give width 1.
    const double position = std::clamp(double(positionMs), 0.0, double(durationMs));
    return std::floor(trackWidth * position / double(durationMs));
}

namespace {

// Undoes the sRGB gamma of a channel from 0 to 255; very dark values use the straight part of the
// curve.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &color) {
    const QColor rgb = color.toRgb();
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

bool isLightColor(const QColor &color) {
    const double l = relativeLuminance(color) + 0.05;
    // Amounts to a luminance above about 0.337. A middle grey of 128 has about 0.216 and counts as
    // dark.
    return l * l > 0.15;
}

QColor slabForeground(const QColor &songColor) {
    return isLightColor(songColor) ? QColor(0, 0, 0, 221) : QColor(Qt::white);
}

QColor slabSecondaryText(const QColor &songColor) {
    return isLightColor(songColor) ? QColor(0, 0, 0, 138) : QColor(0xA7, 0xA7, 0xA7);
}

QColor slabTrack(const QColor &songColor) {
    return isLightColor(songColor) ? QColor(0, 0, 0, 66) : QColor(255, 255, 255, 98);
}

double sliderMaximum(double durationMs) {
    // Never 0, so the slider's range is not empty while the duration is unknown.
    return durationMs > 0 ? durationMs : 1.0;
}

double sliderValue(std::optional<double> dragValueMs, qint64 positionMs, double durationMs) {
    if (!(durationMs > 0))
        return 0.0;
    // The drag value wins, so position updates do not pull the handle from under the pointer.
    const double value = dragValueMs ? *dragValueMs : double(positionMs);
    return std::clamp(value, 0.0, durationMs);
}

qint64 seekTargetMs(double sliderValue) {
    return std::llround(sliderValue);
}

const QList<double> &speedChoices() {
    static const QList<double> speeds{0.75, 1.0, 1.25, 1.5};
    return speeds;
}

QString speedLabel(double speed) {
    // The 'g' format drops trailing zeros: 1.0 prints as "1" and gets ".0" back, while 1.25
    // already has its point.
    QString text = QString::number(speed, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text + u'x';
}

double soundSheetVolume(std::optional<double> dragVolume, bool remote,
                        std::optional<double> remoteVolume, double engineVolume) {
    // The order matters: a drag overrides both sources, and a remote device hides the engine's
    // volume even before it has published one.
    if (dragVolume)
        return *dragVolume;
    if (remote)
        return remoteVolume.value_or(1.0);
    return engineVolume;
}

std::optional<QString> playingOnDeviceName(const std::optional<QString> &target,
                                           const QList<RemoteDevice> &devices) {
    if (!target)
        return std::nullopt;
    for (const RemoteDevice &device : devices)
        if (device.id == *target)
            return device.name;
    // A target that the list does not contain gives no name, just like no target.
    return std::nullopt;
}

bool isTextEntryItem(const QObject *item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool focusTakesKey(const QObject *focusItem, int key) {
    if (isTextEntryItem(focusItem))
        return true;
    const bool along = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool across = key == Qt::Key_Up || key == Qt::Key_Down;
    // Keys other than the arrows are claimed only by text fields, so the walk up the parents is
    // skipped for them.
    if (!along && !across)
        return false;
    // A key the focused item leaves goes on to the items around it, so they are asked too.
    for (const QQuickItem *item = qobject_cast<const QQuickItem *>(focusItem); item;
         item = item->parentItem()) {
        // Asked before the class checks, so the property works on an item of any type.
        if (item->property("takesArrowKeys").toBool())
            return true;
        if (item->inherits("QQuickSlider")) {
            const bool horizontal = item->property("orientation").toInt() == Qt::Horizontal;
            // Arrows across the slider are not taken here and the walk goes on: Up on a horizontal
            // slider can still belong to a vertical list around it.
            if (horizontal ? along : across)
                return true;
        } else if (item->inherits("QQuickItemView") &&
                   item->property("keyNavigationEnabled").toBool()) {
            if (item->inherits("QQuickGridView"))
                return true;
            const bool horizontal = item->property("orientation").toInt() == Qt::Horizontal;
            if (horizontal ? along : across)
                return true;
        }
    }
    return false;
}

QString repeatTooltip(int repeatIndex) {
    switch (repeatIndex) {
    case 1:
        return QStringLiteral("Repeat all");
    case 2:
        return QStringLiteral("Repeat one");
    // Index 0 and any unknown index read as off.
    default:
        return QStringLiteral("Repeat off");
    }
}

QString shuffleTooltip(bool shuffle) {
    return shuffle ? QStringLiteral("Shuffle on") : QStringLiteral("Shuffle off");
}

} // namespace ostrel

namespace ostrel {

double SheetDrag::heightAfter(double startHeight, double translationY, double minHeight,
                              double maxHeight) {
    // The inner max keeps the bounds in order, which std::clamp requires. With a start of 400, a
    // drag of 150 and limits 300 and 600, the height stops at 300 and pullDown() gives the other
    // 50, which is not enough to close.
    return std::clamp(startHeight - translationY, minHeight, std::max(minHeight, maxHeight));
}

double SheetDrag::pullDown(double startHeight, double translationY, double minHeight) {
    return std::max(0.0, minHeight - (startHeight - translationY));
}

bool SheetDrag::closesOnRelease(double startHeight, double translationY, double minHeight) {
    return pullDown(startHeight, translationY, minHeight) > kCloseDistance;
}

SheetDrag::ListDrag SheetDrag::dragList(ListDrag now, double dy, double minHeight, double maxHeight,
                                        double maxContentY) {
    // Keeps the limits in order for a sheet with little room or a list shorter than its view.
    maxHeight = std::max(minHeight, maxHeight);
    maxContentY = std::max(0.0, maxContentY);
    // Each stage takes what it can and passes on the rest. From height 500, scroll 0 and pull 10,
    // with a largest height of 600, moving up 150 uses 10 on the pull and 100 on the height, then
    // scrolls the list by 40.
    if (dy < 0) {
        double up = -dy;
        const double unpull = std::min(up, now.pull);
        now.pull -= unpull;
        up -= unpull;
        const double grow = std::clamp(maxHeight - now.height, 0.0, up);
        now.height += grow;
        up -= grow;
        // Movement beyond the end of the list is dropped.
        now.contentY = std::min(maxContentY, now.contentY + up);
    } else {
        double down = dy;
        // The upward stages in reverse. From height 600 and scroll 40, with a smallest height of
        // 300, moving down 450 uses 40 on the list and 300 on the height; the last 110 become
        // pull, enough to close.
        const double back = std::clamp(now.contentY, 0.0, down);
        now.contentY -= back;
        down -= back;
        const double shrink = std::clamp(now.height - minHeight, 0.0, down);
        now.height -= shrink;
        down -= shrink;
        now.pull += down;
    }
    return now;
}

double SheetDrag::wheelScroll(double contentY, double maxContentY, double angleDeltaY,
                              double pixelDeltaY) {
    // Pixel deltas win when present. Otherwise a notch of 120 gives 60 units: turning up one notch
    // at scroll 100 leads to 40.
    const double step = pixelDeltaY != 0 ? pixelDeltaY : angleDeltaY / 120.0 * 60.0;
    return std::clamp(contentY - step, 0.0, std::max(0.0, maxContentY));
}

} // namespace ostrel
