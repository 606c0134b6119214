import QtQuick
import QtTest
import Ostrel

Item {
    id: root
    width: 800
    height: 600

    CustomField {
        id: field
        width: 300
        hintText: "Email"
    }

    AppLoader {
        id: spinner
        width: 100
        height: 100
    }

    SnackbarArea {
        id: snackbar
        width: 400
        anchors.bottom: parent.bottom
        presenter: App.snackbar
    }

    TestCase {
        name: "Widgets"
        when: windowShown

        function test_customFieldValidatesOnlyOnSubmit() {
            field.text = "   ";
            compare(field.errorText, "", "no validation while typing");
            verify(!field.validate());
            compare(field.errorText, "Email is missing");
            field.text = "  ada@example.com  ";
            verify(field.validate());
            compare(field.errorText, "");
        }

        function test_appLoaderIsTheProgressIndicator() {
            verify(spinner.sourceComponent === undefined, "not QtQuick's Loader");
            compare(spinner.children.length, 1);
        }

        function test_snackbarShowsOnlyTheLatestMessage() {
            App.showSnackbar("first");
            App.showSnackbar("second");
            const label = findChild(snackbar, "snackbarText");
            tryCompare(App.snackbar, "shown", true, 2000);
            compare(label.text, "second");
        }
    }
}
