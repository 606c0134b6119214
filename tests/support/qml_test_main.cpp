// Qt Quick Test runner: every test engine gets a fresh root container on a
// temporary profile (and the local server's address when OSTREL_TEST_SERVER_URL is set).
#include "support/qml_test_setup.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { ostrel::testing::prepareQuickTestApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) {
        m_app =
            ostrel::testing::attachTestApp(engine, qEnvironmentVariable("OSTREL_TEST_SERVER_URL"));
    }
    void cleanupTestCase() { m_app.reset(); }

private:
    std::unique_ptr<ostrel::testing::TestApp> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_qml, Setup)

#include "qml_test_main.moc"
