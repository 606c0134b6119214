import QtQuick
import QtTest
import Ostrel

Item {
    id: root
    width: 800
    height: 1000

    Component {
        id: loginComponent
        LoginScreen {
            width: root.width
            height: root.height
        }
    }
    Component {
        id: signupComponent
        SignupScreen {
            width: root.width
            height: root.height
        }
    }

    SnackbarArea {
        width: root.width
        anchors.bottom: parent.bottom
        z: 1
        presenter: App.snackbar
    }

    TestCase {
        name: "AccountScreens"
        when: windowShown

        function submit(screen) {
            mouseClick(findChild(screen, "submitButton"));
        }

        function test_1_emptyLogInShowsEveryMessageAndMissingFields() {
            App.showSnackbar("before");
            const screen = createTemporaryObject(loginComponent, root);
            submit(screen);
            compare(findChild(screen, "emailField").errorText, "Email is missing");
            compare(findChild(screen, "passwordField").errorText, "Password is missing");
            compare(App.snackbar.message, "before", "the earlier message leaves first");
            tryCompare(App.snackbar, "message", "Missing fields!", 3000);
            verify(!findChild(screen, "authLoader").visible, "no request was made");
        }

        function test_2_emptySignUpShowsOnlyTheFieldMessages() {
            App.showSnackbar("untouched");
            tryCompare(App.snackbar, "message", "untouched", 3000);
            const screen = createTemporaryObject(signupComponent, root);
            submit(screen);
            compare(findChild(screen, "nameField").errorText, "Name is missing");
            compare(findChild(screen, "emailField").errorText, "Email is missing");
            compare(findChild(screen, "passwordField").errorText, "Password is missing");
            wait(300);
            compare(App.snackbar.message, "untouched");
            verify(!findChild(screen, "authLoader").visible);
        }

        function test_3_blankFieldsAreMissing_data() {
            return [
                { tag: "spaces only", email: "   ", password: "secret" },
                { tag: "tabs and newline", email: "a@b.c", password: " \t\n " },
            ];
        }
        function test_3_blankFieldsAreMissing(data) {
            const screen = createTemporaryObject(loginComponent, root);
            findChild(screen, "emailField").text = data.email;
            findChild(screen, "passwordField").text = data.password;
            submit(screen);
            verify(!findChild(screen, "authLoader").visible, "no request for blank fields");
            const messages = [findChild(screen, "emailField").errorText,
                              findChild(screen, "passwordField").errorText];
            compare(messages.filter(m => m !== "").length, 1);
            tryCompare(App.snackbar, "message", "Missing fields!", 3000);
        }

        function test_4_refusedLogInKeepsTheTextsAndShowsTheDetail() {
            const screen = createTemporaryObject(loginComponent, root);
            const email = findChild(screen, "emailField");
            const password = findChild(screen, "passwordField");
            email.text = "ada@example.com";
            password.text = "not the password";
            submit(screen);
            verify(findChild(screen, "authLoader").visible, "the loader replaces the form at once");
            tryCompare(App.snackbar, "message", "Incorrect email or password.", 15000);
            tryCompare(findChild(screen, "authLoader"), "visible", false);
            compare(email.text, "ada@example.com");
            compare(password.text, "not the password");
            compare(email.errorText, "");
            compare(App.router.location, "/signup", "still signed out");
        }

        function test_5_linksReplaceOneScreenByTheOther() {
            tryCompare(App.router, "location", "/signup", 5000);
            const signup = createTemporaryObject(signupComponent, root);
            mouseClick(findChild(signup, "switchLink"));
            compare(App.router.location, "/login");
            const login = createTemporaryObject(loginComponent, root);
            mouseClick(findChild(login, "switchLink"));
            compare(App.router.location, "/signup");
        }

        function test_6_emailWithBlanksAroundIsAcceptedAndSignsIn() {
            const screen = createTemporaryObject(loginComponent, root);
            findChild(screen, "emailField").text = "  ada@example.com  ";
            findChild(screen, "passwordField").text = "correct horse";
            submit(screen);
            compare(findChild(screen, "emailField").errorText, "");
            tryCompare(App.router, "location", "/home", 15000);
        }

        // Desktop forms submit from the keyboard: Return or keypad Enter in any field.
        function test_7_returnInAFieldSubmits_data() {
            return [
                { tag: "log-in, Return in the password", component: loginComponent,
                  texts: { emailField: "ada@example.com", passwordField: "not the password" },
                  from: "passwordField", key: Qt.Key_Return, requested: true,
                  messages: { emailField: "", passwordField: "" } },
                { tag: "sign-up, keypad Enter in the name", component: signupComponent,
                  texts: { nameField: "Ada" }, from: "nameField", key: Qt.Key_Enter,
                  requested: false,
                  messages: { nameField: "", emailField: "Email is missing",
                              passwordField: "Password is missing" } },
            ];
        }
        function test_7_returnInAFieldSubmits(data) {
            const screen = createTemporaryObject(data.component, root);
            for (const name in data.texts)
                findChild(screen, name).text = data.texts[name];
            const field = findChild(screen, data.from);
            field.field.forceActiveFocus();
            keyClick(data.key);
            for (const name in data.messages)
                compare(findChild(screen, name).errorText, data.messages[name], name);
            compare(findChild(screen, "authLoader").visible, data.requested);
            if (!data.requested)
                return;
            // The hidden form lets go of the keyboard, so a held key cannot send it again, and
            // takes it back for the next try.
            verify(!field.field.activeFocus);
            tryCompare(App.snackbar, "message", "Incorrect email or password.", 15000);
            tryCompare(findChild(screen, "authLoader"), "visible", false);
            verify(field.field.activeFocus);
        }
    }
}
