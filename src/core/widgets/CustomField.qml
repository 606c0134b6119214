import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// A single-line field; validated only when its form is submitted.
Column {
    id: root

    required property string hintText
    property alias text: field.text
    property bool obscureText: false
    property bool readOnly: false
    property string errorText: ""
    property alias field: field

    signal tapped()
    // Return or Enter in the field, so a form can submit from the keyboard.
    signal accepted()

    // Shows the missing-message under the field when it holds only white space.
    function validate(): bool {
        errorText = Validation.missingMessage(hintText, field.text);
        return errorText === "";
    }

    spacing: 4

    TextField {
        id: field
        width: root.width
        placeholderText: root.hintText
        Accessible.name: root.hintText
        echoMode: root.obscureText ? TextInput.Password : TextInput.Normal
        readOnly: root.readOnly
        onAccepted: root.accepted()
        // The style sets its own top and bottom padding, which `padding` would not replace.
        padding: AppTheme.fieldPadding
        topPadding: AppTheme.fieldPadding
        bottomPadding: AppTheme.fieldPadding
        leftPadding: AppTheme.fieldPadding
        rightPadding: AppTheme.fieldPadding
        color: AppTheme.textOnSurface
        background: Rectangle {
            radius: AppTheme.fieldRadius
            color: "transparent"
            border.width: AppTheme.fieldBorderWidth
            border.color: root.errorText !== "" ? AppTheme.error
                        : field.activeFocus ? AppTheme.accent : AppTheme.fieldBorder
        }
        TapHandler {
            onTapped: root.tapped()
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: root.errorText !== ""
        leftPadding: 12
        text: root.errorText
        color: AppTheme.error
        font.pixelSize: 12
    }
}
