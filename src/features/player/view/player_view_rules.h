#pragma once

#include "core/background_audio/audio_engine.h"
#include "features/remote/model/remote_device.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ostrel {

// The two flags a play control derives from the engine state. The player screen's
// loading is the plain form (the phase alone); the mini player's and the song rows' is
// the wanted form (the phase, and playback is wanted).
struct PlayFlags {
    bool playing = false;
    bool loading = false;
    bool operator==(const PlayFlags &) const = default;
};
enum class LoadingForm { Plain, Wanted };

// A missing state (not delivered yet, or failed) is neither playing nor loading.
PlayFlags playFlags(const std::optional<EngineState> &engine, LoadingForm form);

// Position over duration, clamped to 0 … 1; 0 while the duration is under 1 ms.
double progressFraction(qint64 positionMs, qint64 durationMs);

// Progress drawn on a track `trackWidth` wide moves only in whole pixels, so that a
// position that moved less than a pixel draws nothing new.
// The position at the start of the pixel it falls in: the same for every position of one
// pixel. Unchanged without a track, without a duration, or when a pixel is under 1 ms.
qint64 positionOnTrack(qint64 positionMs, qint64 durationMs, double trackWidth);
// The width of the played part, in whole pixels.
double progressWidth(qint64 positionMs, qint64 durationMs, double trackWidth);

// WCAG 2.0 relative luminance of an opaque colour.
double relativeLuminance(const QColor &color);
// A song colour on which dark text reads better: (L + 0.05)² > 0.15.
bool isLightColor(const QColor &color);
// The mini player's colours on a song colour.
QColor slabForeground(const QColor &songColor);
QColor slabSecondaryText(const QColor &songColor);
QColor slabTrack(const QColor &songColor);

// The position slider: its range and value. While dragged it shows the drag value;
// otherwise the position, clamped to the duration; without a duration 0 of 1.
double sliderMaximum(double durationMs);
double sliderValue(std::optional<double> dragValueMs, qint64 positionMs, double durationMs);
// Where a released slider seeks: its value in whole milliseconds, halves away from zero.
qint64 seekTargetMs(double sliderValue);

// The playback speeds offered by the sound sheet, and their chip labels ("1.0x").
const QList<double> &speedChoices();
QString speedLabel(double speed);

// The sound sheet's volume slider: the drag value while dragged; else the controlled
// device's published volume (1.0 before it publishes), or the engine's own.
double soundSheetVolume(std::optional<double> dragVolume, bool remote,
                        std::optional<double> remoteVolume, double engineVolume);

// The name shown after "Playing on ": the controlled device's as the channel lists it.
std::optional<QString> playingOnDeviceName(const std::optional<QString> &target,
                                           const QList<RemoteDevice> &devices);

// The transport buttons' texts by repeat mode index (off, all, one) and shuffle flag.
QString repeatTooltip(int repeatIndex);
QString shuffleTooltip(bool shuffle);

// Whether the item with the keyboard focus takes typed text (then Space is a character,
// not play and pause).
bool isTextEntryItem(const QObject *item);

// Whether the item with the keyboard focus, or an item around it that the key would reach
// first, uses this key itself, so that it is no playback key there: a text field takes
// every key; a slider the arrows along its length; a list that moves between its rows by
// keyboard the arrows along it (a grid all four); an item that declares
// `takesArrowKeys` all four arrows.
bool focusTakesKey(const QObject *focusItem, int key);

// The rules above for QML bindings.
class PlayerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static double progress(qint64 positionMs, qint64 durationMs) {
        return progressFraction(positionMs, durationMs);
    }
    Q_INVOKABLE static double playedWidth(qint64 positionMs, qint64 durationMs, double trackWidth) {
        return progressWidth(positionMs, durationMs, trackWidth);
    }
    Q_INVOKABLE static bool isLight(const QColor &color) { return isLightColor(color); }
    Q_INVOKABLE static QColor foreground(const QColor &c) { return slabForeground(c); }
    Q_INVOKABLE static QColor secondaryText(const QColor &c) { return slabSecondaryText(c); }
    Q_INVOKABLE static QColor track(const QColor &c) { return slabTrack(c); }
    Q_INVOKABLE static double sliderTo(double durationMs) { return sliderMaximum(durationMs); }
    Q_INVOKABLE static QList<double> speeds() { return speedChoices(); }
    Q_INVOKABLE static QString speedText(double speed) { return speedLabel(speed); }
    Q_INVOKABLE static QString repeatText(int repeatIndex) { return repeatTooltip(repeatIndex); }
    Q_INVOKABLE static QString shuffleText(bool shuffle) { return shuffleTooltip(shuffle); }
    Q_INVOKABLE static bool isTextEntry(QObject *item) { return isTextEntryItem(item); }
    Q_INVOKABLE static bool focusTakes(QObject *focusItem, int key) {
        return focusTakesKey(focusItem, key);
    }
};

} // namespace ostrel

namespace ostrel {

// A bottom sheet dragged by its handle: it follows the pointer between its smallest
// and largest height; dragged well below the smallest, it closes when let go.
struct SheetDrag {
    static constexpr double kCloseDistance = 64; // logical units below the smallest height
    // The sheet's height after dragging its top down by `translationY` from `startHeight`.
    static double heightAfter(double startHeight, double translationY, double minHeight,
                              double maxHeight);
    // How far the sheet is pulled down past its smallest height (it follows the pointer).
    static double pullDown(double startHeight, double translationY, double minHeight);
    static bool closesOnRelease(double startHeight, double translationY, double minHeight);

    // A sheet whose list is dragged: how tall it is, how far its list is scrolled and how
    // far it is pulled down past its smallest height.
    struct ListDrag {
        double height = 0;
        double contentY = 0;
        double pull = 0;
        friend bool operator==(const ListDrag &, const ListDrag &) = default;
    };
    // The pointer moved by `dy` (down is positive) over the sheet's list. The sheet takes
    // the movement first: up, it grows to its largest height before the list scrolls on;
    // down, the list scrolls back to its top before the sheet shrinks to its smallest and
    // is then pulled down, as far as the pointer goes.
    static ListDrag dragList(ListDrag now, double dy, double minHeight, double maxHeight,
                             double maxContentY);
    // Where a wheel turn scrolls the list: whole notches move 60 units each; a touchpad's
    // pixels move as many units.
    static double wheelScroll(double contentY, double maxContentY, double angleDeltaY,
                              double pixelDeltaY);
    static bool pullCloses(double pull) { return pull > kCloseDistance; }
};

class SheetRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static double heightAfter(double start, double dy, double min, double max) {
        return SheetDrag::heightAfter(start, dy, min, max);
    }
    Q_INVOKABLE static double pullDown(double start, double dy, double min) {
        return SheetDrag::pullDown(start, dy, min);
    }
    Q_INVOKABLE static bool closesOnRelease(double start, double dy, double min) {
        return SheetDrag::closesOnRelease(start, dy, min);
    }
    // {height, contentY, pull} after the list was dragged by `dy`.
    Q_INVOKABLE static QVariantMap dragList(double height, double contentY, double pull, double dy,
                                            double min, double max, double maxContentY) {
        const SheetDrag::ListDrag after =
            SheetDrag::dragList({height, contentY, pull}, dy, min, max, maxContentY);
        return {{QStringLiteral("height"), after.height},
                {QStringLiteral("contentY"), after.contentY},
                {QStringLiteral("pull"), after.pull}};
    }
    Q_INVOKABLE static double wheelScroll(double contentY, double maxContentY, double angleY,
                                          double pixelY) {
        return SheetDrag::wheelScroll(contentY, maxContentY, angleY, pixelY);
    }
    Q_INVOKABLE static bool pullCloses(double pull) { return SheetDrag::pullCloses(pull); }
};

} // namespace ostrel
