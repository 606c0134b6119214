// Qt Quick Test runner for the upload screen: a real ostrel-server on loopback with a
// signed-in account, a scripted file dialog, and the real catalogue client with uploads
// that a test can hold open. QML reaches them through the UploadTestKit singleton.
// With OSTREL_SCREENSHOT_DIR set, the screenshot cases save what the screen shows.
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "support/local_server.h"
#include "support/qml_test_setup.h"
#include "upload_fixtures.h"

#include <QDir>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

using namespace ostrel;
using namespace ostrel::testing;

// The paths are filled in once, before QML can see the object, which is what allows them to be
// constant properties. The dialog and the repository are null until an engine exists and are
// replaced for each new one, so the invokable methods may be called only from a running test.
class UploadTestKit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tonePath MEMBER tonePath CONSTANT)
    Q_PROPERTY(QString coverPath MEMBER coverPath CONSTANT)
    Q_PROPERTY(QString widePath MEMBER widePath CONSTANT)
    Q_PROPERTY(QString notAnImagePath MEMBER notAnImagePath CONSTANT)
    // An image this program shows but the server does not store.
    Q_PROPERTY(QString portablePixmapPath MEMBER portablePixmapPath CONSTANT)
    Q_PROPERTY(QString emptyPath MEMBER emptyPath CONSTANT)
    Q_PROPERTY(QString webpPath MEMBER webpPath CONSTANT)
    Q_PROPERTY(QString midiPath MEMBER midiPath CONSTANT)
    Q_PROPERTY(QString screenshotFolder MEMBER screenshotFolder CONSTANT)
public:
    QString tonePath, coverPath, widePath, notAnImagePath, portablePixmapPath, emptyPath, webpPath,
        midiPath, screenshotFolder;
    std::shared_ptr<ScriptedFileDialog> dialog;
    std::shared_ptr<GatedSongsRepository> repository;

    // The next dialog picks this path (the file need not exist).
    Q_INVOKABLE void answerNext(const QString &path) { dialog->answer(pickedFileFromPath(path)); }
    Q_INVOKABLE void cancelNext() { dialog->cancel(); }
    Q_INVOKABLE void failNext() { dialog->fail(); }
    // Every opened dialog leaves its filter behind, so this counts cancelled and failed ones as
    // well.
    Q_INVOKABLE int dialogCount() const { return int(dialog->filters.size()); }

    Q_INVOKABLE void holdUploads() { repository->hold(); }
    Q_INVOKABLE void releaseUploads() { repository->release(); }
    // Rises as soon as an upload starts, while finishedUploads() rises when its answer is in.
    // During a hold the first can be 1 and the second 0.
    Q_INVOKABLE int uploadCount() const { return int(repository->uploads.size()); }
    Q_INVOKABLE int finishedUploads() const { return repository->finishedUploads; }
    // The texts of the last upload: artist, song name, colour, audio and thumbnail names.
    Q_INVOKABLE QStringList lastUpload() const {
        if (repository->uploads.isEmpty())
            return {};
        const auto &call = repository->uploads.constLast();
        // This order is what the QML tests index by. It differs from the order of the fields in
        // UploadCall, and the token is left out.
        return {call.artist, call.songName, call.hexCode, call.audioName, call.thumbnailName};
    }
};

// The runner calls applicationAvailable() once, then qmlEngineAvailable() for an engine before its
// tests load, and cleanupTestCase() at the end. The server, the account and the files are
// therefore shared, while the container belongs to one engine.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        prepareQuickTestApplication();
        // No test function is running yet that could report a failure, so every problem in this
        // method ends the program with a message.
        if (!m_server.start())
            qFatal("The local server did not start: %s", qPrintable(m_server.errorText()));
        m_token = signUpAndLogIn(m_server.baseUrl(), QStringLiteral("screen@example.com"));
        if (m_token.isEmpty())
            qFatal("The test account could not be made");
        // Returns the full path inside the temporary folder. The file is closed when the lambda
        // returns, so its content is complete before a test opens it. A short write is treated
        // like a failed open.
        auto write = [this](const QString &name, const QByteArray &bytes) {
            QFile file(m_files.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("Cannot write %s", qPrintable(name));
            return file.fileName();
        };
        m_kit.tonePath = write(QStringLiteral("tone.wav"), wavTone());
        m_kit.coverPath = write(QStringLiteral("cover.png"), pngImage());
        m_kit.widePath =
            write(QStringLiteral("wide.png"), pngImage(QColor("#4facfe"), QSize(300, 60)));
        m_kit.notAnImagePath = write(QStringLiteral("broken.png"), QByteArray("no image here"));
        // A text pixmap of 2 by 2 pixels with 255 as its highest value: the twelve numbers after
        // that are one red, one green, one blue and one white pixel.
        m_kit.portablePixmapPath =
            write(QStringLiteral("cover.ppm"), QByteArray("P3\n2 2\n255\n255 0 0 0 255 0 0 0 255 "
                                                          "255 255 255\n"));
        // Writing nothing returns 0, which equals the size of the array, so the check in the
        // lambda accepts an empty file.
        m_kit.emptyPath = write(QStringLiteral("empty.png"), QByteArray());
        const QByteArray webp = testkit::imageFile("webp", 64, 40);
        if (webp.isEmpty())
            qFatal("Qt cannot write WebP here: is qt6-image-formats-plugins installed?");
        m_kit.webpPath = write(QStringLiteral("cover.webp"), webp);
        m_kit.midiPath = write(QStringLiteral("tune.midi"), testkit::midiFile());
        m_kit.screenshotFolder = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (!m_kit.screenshotFolder.isEmpty())
            QDir().mkpath(m_kit.screenshotFolder);
        // QML gets this very object, not a copy, so it must outlive the engine. It is registered
        // last, when all the constant properties have their values.
        qmlRegisterSingletonInstance("UploadTest", 1, 0, "UploadTestKit", &m_kit);
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        // A new dialog and repository for each engine put the counters back to zero and the dialog
        // back to cancelling, so no test file sees the traces of another.
        m_kit.dialog = std::make_shared<ScriptedFileDialog>();
        m_kit.repository = std::make_shared<GatedSongsRepository>(m_server.baseUrl());
        m_app = std::make_unique<TestApp>(
            m_server.baseUrl(),
            std::vector<Override>{Override::withState<FileDialogServiceProvider>(m_kit.dialog),
                                  Override::withState<SongsRepositoryProvider>(m_kit.repository)});
        // The token must be stored before the engine is attached, so that the screen finds a
        // signed-in user from its first binding on.
        blockingWait(m_app->container->read<AuthLocalRepositoryProvider>()->setToken(m_token));
        m_app->container->attachTo(engine);
    }
    // Destroys the container while the application object still exists; the Setup object itself
    // outlives the application.
    void cleanupTestCase() { m_app.reset(); }

private:
    LocalServer m_server;
    QTemporaryDir m_files;
    QString m_token;
    UploadTestKit m_kit;
    std::unique_ptr<TestApp> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_upload_screen, Setup)

#include "upload_screen_test_main.moc"
