pragma Singleton
import QtQuick

// The program's one theme: dark, whatever the system's setting.
QtObject {
    readonly property color accent: "#4FACFE"
    readonly property color gradientStart: "#186CF0"
    readonly property color fieldBorder: "#2C3446"
    readonly property color background: "#121212"
    readonly property color secondaryContainer: "#123B7A"
    readonly property color textOnSecondaryContainer: "#FFFFFF"
    readonly property color surface: "#121212"
    readonly property color textOnSurface: "#FFFFFF"
    readonly property color error: "#CF6679"
    readonly property color textOnPrimary: "#000000"
    readonly property color tabInactive: "#ABABAB"

    readonly property int fieldPadding: 27
    readonly property int fieldBorderWidth: 3
    readonly property int fieldRadius: 10

    readonly property string iconFont: "Material Icons"
}
