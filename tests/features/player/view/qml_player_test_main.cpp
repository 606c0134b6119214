// Qt Quick tests of the player surfaces: a real local server with demo songs, this
// installation signed in, and a second device of the account (see PlayerTestKit), given
// to the tests as the singleton PlayerTest.Kit.
#include "player_test_kit.h"
#include "support/qml_test_setup.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { ostrel::testing::prepareQuickTestApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        m_kit = std::make_unique<ostrel::testing::PlayerTestKit>(
            ostrel::testing::PlayerTestKit::Options{});
        if (!m_kit->ready())
            qFatal("Player test world: %s", qPrintable(m_kit->errorText()));
        m_kit->container().attachTo(engine);
        qmlRegisterSingletonInstance("PlayerTest", 1, 0, "Kit", m_kit.get());
    }
    void cleanupTestCase() { m_kit.reset(); }

private:
    std::unique_ptr<ostrel::testing::PlayerTestKit> m_kit;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_player_qml, Setup)

#include "qml_player_test_main.moc"
