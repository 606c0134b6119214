import QtQuick
import QtQuick.Controls
import Ostrel

// An icon button from the icon font, with its tooltip on hover and on keyboard focus.
ToolButton {
    id: root

    required property string glyph
    required property string tip
    property real glyphSize: 24
    property color glyphColor: AppTheme.textOnSurface

    focusPolicy: Qt.StrongFocus
    Accessible.name: tip
    contentItem: Text {
        textFormat: Text.PlainText
        text: root.glyph
        font.family: AppTheme.iconFont
        font.pixelSize: root.glyphSize
        color: root.glyphColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    ToolTip.text: tip
    ToolTip.visible: hovered || visualFocus
    ToolTip.delay: 500
}
