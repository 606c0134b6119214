import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip whose text stays the action's own name; the key that does the same from
// anywhere in the window is shown beside it, dimmed, so it is learnt by hovering.
ToolTip {
    id: tip

    property string shortcut

    delay: 500

    contentItem: Row {
        spacing: 10

        Text {
            textFormat: Text.PlainText
            text: tip.text
            font: tip.font
            color: tip.Material.foreground
        }
        Text {
            objectName: "shortcutHint"
            textFormat: Text.PlainText
            visible: tip.shortcut !== ""
            text: tip.shortcut
            font: tip.font
            color: tip.Material.foreground
            opacity: 0.6
        }
    }
}
