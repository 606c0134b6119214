pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// "/signup": name, email and password; a successful sign-up logs in, and the redirect
// leaves this screen.
Rectangle {
    id: screen

    color: AppTheme.background

    function validateForm(): bool {
        const nameValid = nameField.validate();
        const emailValid = emailField.validate();
        const passwordValid = passwordField.validate();
        return nameValid && emailValid && passwordValid;
    }

    function submit() {
        auth.submitSignUp(screen.validateForm(), emailField.text, nameField.text, passwordField.text);
    }

    AuthViewModelWatch {
        id: auth
        onErrorRaised: message => App.showSnackbar(message)
    }

    // The empty top bar.
    Item {
        id: topBar
        width: parent.width
        height: 56
    }

    ContentWidth {
        id: body
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        maxWidth: 440

        AppLoader {
            objectName: "authLoader"
            visible: auth.loading
            width: parent.width
            height: body.height
        }

        AuthForm {
            visible: !auth.loading
            width: parent.width
            height: body.height

            BrandHeader {
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item { width: 1; height: 24 }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sign up"
                color: AppTheme.textOnSurface
                font.pixelSize: 50
                font.weight: 500
            }
            Item { width: 1; height: 30 }
            CustomField {
                id: nameField
                objectName: "nameField"
                width: parent.width
                hintText: "Name"
                onAccepted: screen.submit()
            }
            Item { width: 1; height: 15 }
            CustomField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                hintText: "Email"
                onAccepted: screen.submit()
            }
            Item { width: 1; height: 15 }
            CustomField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                hintText: "Password"
                obscureText: true
                onAccepted: screen.submit()
            }
            Item { width: 1; height: 20 }
            AuthGradientButton {
                objectName: "submitButton"
                anchors.horizontalCenter: parent.horizontalCenter
                buttonText: "Sign Up"
                onTapped: screen.submit()
            }
            Item { width: 1; height: 20 }
            AuthLink {
                objectName: "switchLink"
                anchors.horizontalCenter: parent.horizontalCenter
                lead: "Already hae an account? "
                action: "Sign in!"
                onTapped: App.router.go("/login")
            }
        }
    }
}
