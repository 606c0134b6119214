// Qt Quick Test runner: every test engine gets a fresh root container on a
// temporary profile (and the local server's address when OSTREL_TEST_SERVER_URL is set).
#include "core/startup.h"
#include "support/test_container.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        ostrel::loadBundledFonts();
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        m_app = std::make_unique<ostrel::testing::TestApp>(
            qEnvironmentVariable("OSTREL_TEST_SERVER_URL"));
        m_app->container->attachTo(engine);
    }
    void cleanupTestCase() { m_app.reset(); }

private:
    std::unique_ptr<ostrel::testing::TestApp> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_qml, Setup)

#include "qml_test_main.moc"
