// The app against the local server over TLS: the network layer and the device channel
// work with a certificate the system trusts and fail, never ignoring it, with one it does not.
#include "remote_device_fixture.h"
#include "support/local_server.h"
#include "testkit/accounts.h"
#include "testkit/tls_files.h"

#include "core/failure/failure.h"
#include "core/network/http_client.h"
#include "support/test_suite.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Adds the test authority to what every socket of this process trusts, while it exists.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QList<QSslCertificate> &authority)
        : m_saved(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration trusting = m_saved;
        trusting.addCaCertificates(authority);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    TrustedAuthority(const TrustedAuthority &) = delete;
    TrustedAuthority &operator=(const TrustedAuthority &) = delete;

private:
    QSslConfiguration m_saved;
};

// Both sides are tried with a client that trusts the server's certificate authority
// and with one that does not.
void trustRows() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted certificate") << true;
    QTest::newRow("untrusted certificate") << false;
}

} // namespace

class TestSecureServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(m_tls.isValid(), qPrintable(m_tls.errorText()));
        QVERIFY(QSslSocket::supportsSsl());
        {
            // The accounts kit speaks plain HTTP; the account stays in the data folder.
            LocalServer plain;
            plain.setDataFolder(m_data.path());
            QVERIFY(plain.start());
            m_account = testkit::createAccount(plain.port());
            QVERIFY(!m_account.token.isEmpty());
        }
        m_server = std::make_unique<LocalServer>(m_tls.serverArguments());
        m_server->setDataFolder(m_data.path());
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QVERIFY(m_server->baseUrl().startsWith(QLatin1String("https://")));
    }

    void networkLayer_data() { trustRows(); }
    void networkLayer() {
        QFETCH(bool, trusted);
        std::optional<TrustedAuthority> trust;
        if (trusted)
            trust.emplace(m_tls.authority());
        HttpRequest request;
        request.url = m_server->baseUrl() + QStringLiteral("/auth");
        request.headers = {{"Authorization", "Bearer " + m_account.token.toUtf8()}};
        try {
            const HttpResponse response = blockingWait(sendRequest(std::move(request)));
            QVERIFY2(trusted, "an untrusted certificate was accepted");
            QCOMPARE(response.status, 200);
            QVERIFY(response.text.contains(m_account.email));
        } catch (const NetworkError &error) {
            QVERIFY2(!trusted, error.what());
        }
    }

    void deviceChannel_data() { trustRows(); }
    void deviceChannel() {
        QFETCH(bool, trusted);
        std::optional<TrustedAuthority> trust;
        if (trusted)
            trust.emplace(m_tls.authority());
        LogCapture log;
        DeviceUnderTest device(m_server->baseUrl());
        device.signIn(m_account.token);
        if (trusted) {
            QTRY_VERIFY_WITH_TIMEOUT(device.state().connected, 30000);
            // The server's list names this device: the channel really runs over TLS.
            QTRY_VERIFY_WITH_TIMEOUT(!device.state().devices.isEmpty(), 30000);
            QCOMPARE(device.state().devices.first().id, device.state().deviceId);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), 30000);
            QVERIFY(!device.state().connected);
            QVERIFY(device.state().devices.isEmpty());
            // The attempt ended and a retry waits, as after any failed connection.
            QCOMPARE(device.timers->running(false).size(), 1);
        }
    }

private:
    testkit::TlsFiles m_tls;
    QTemporaryDir m_data;
    testkit::Account m_account;
    std::unique_ptr<LocalServer> m_server;
};

OSTREL_TEST_GUILESS_MAIN(TestSecureServer)
#include "tst_secure_server.moc"
