/*
 * Supplies what the upload tests feed in and what they put in place of the real services. Small
 * files are built in memory, a helper signs up an account and returns its token, and a scripted
 * dialog replies without showing a window. The repository still sends uploads to the server, but
 * records each call first and can suspend it at a gate between hold() and release().
 */
#pragma once

#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "features/songs/repositories/songs_repository.h"
#include "features/upload_song/services/file_picker.h"
#include "testkit/fixtures.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel::testing {

// One second of a 440 Hz tone as 16-bit mono PCM in a WAV container.
inline QByteArray wavTone() {
    return testkit::wavFile(1);
}

// Encodes one flat colour as a real PNG. The buffer writes straight into the returned array, so
// nothing touches the disk.
inline QByteArray pngImage(QColor fill = QColor(0x1d, 0xb9, 0x54), QSize size = QSize(64, 40)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The reader captures the bytes by value, so the picked file stays readable after the caller's
// array is gone, and can be read more than once.
inline PickedFile inMemory(const QString &name, const QByteArray &bytes) {
    return PickedFile{name, std::nullopt, [bytes] { return bytes; }};
}

// A fresh account on the server; its token.
inline QString signUpAndLogIn(const QString &baseUrl, const QString &email) {
    // Signing up comes first because the login uses the same address and password. A failure of
    // either step gives an empty string, which callers must check for.
    AuthRemoteRepository accounts(baseUrl);
    if (blockingWait(
            accounts.signUp(email, QStringLiteral("Uploader"), QStringLiteral("secret-password")))
            .isFailure())
        return QString();
    const auto user = blockingWait(accounts.login(email, QStringLiteral("secret-password")));
    return user.isSuccess() ? user.value().token() : QString();
}

// A file dialog that answers as the test says: a file, a cancel or a failure.
class ScriptedFileDialog : public FileDialogService {
public:
    enum class Outcome { File, Cancel, Fail };

    void answer(PickedFile file) {
        m_outcome = Outcome::File;
        m_file = std::move(file);
    }
    void cancel() { m_outcome = Outcome::Cancel; }
    void fail() { m_outcome = Outcome::Fail; }

    QList<FileTypeFilter> filters;

    // The filter is recorded before the outcome is looked at, so cancelled and failed dialogs
    // count too. The exception is kept in the task and reaches whoever awaits it. A scripted file
    // is copied out, so the same answer serves further dialogs until the script changes.
    QCoro::Task<std::optional<PickedFile>> openFile(FileTypeFilter filter) override {
        filters.append(filter);
        if (m_outcome == Outcome::Fail)
            throw std::runtime_error("the dialog could not be shown");
        if (m_outcome == Outcome::Cancel)
            co_return std::nullopt;
        co_return m_file;
    }

private:
    Outcome m_outcome = Outcome::Cancel;
    PickedFile m_file;
};

class UploadGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The real catalogue client, with uploads that can be held open and whose texts are kept.
class GatedSongsRepository : public SongsRepository {
public:
    struct UploadCall {
        QString artist, hexCode, audioName, thumbnailName, songName, token;
    };

    using SongsRepository::SongsRepository;

    QList<UploadCall> uploads;
    int finishedUploads = 0;

    // A gate that an upload is waiting at must be released before the next hold(), because the
    // assignment destroys the gate it replaces.
    void hold() { m_gate = std::make_unique<UploadGate>(); }
    void release() {
        if (!m_gate)
            return;
        // The raw pointer is taken first because the move leaves m_gate null. That null also lets
        // uploads started from now on pass straight through.
        UploadGate *gate = m_gate.get();
        // The waiting coroutine resumes later; the gate must live until then.
        m_opened.push_back(std::move(m_gate));
        Q_EMIT gate->opened();
    }

    QCoro::Task<Result<QJsonObject>> uploadSong(QString artist, QString hexCode, PickedFile audio,
                                                PickedFile thumbnail, QString songName,
                                                QString token) override {
        // Recorded before the gate, so a held upload already shows in the list while
        // finishedUploads stays behind.
        uploads.append({artist, hexCode, audio.name, thumbnail.name, songName, token});
        if (m_gate)
            co_await qCoro(m_gate.get(), &UploadGate::opened);
        Result<QJsonObject> result = co_await SongsRepository::uploadSong(
            artist, hexCode, std::move(audio), std::move(thumbnail), songName, token);
        // Counts refused uploads as well as accepted ones, as the result is not examined.
        ++finishedUploads;
        co_return result;
    }

private:
    std::unique_ptr<UploadGate> m_gate;
    std::vector<std::unique_ptr<UploadGate>> m_opened;
};

} // namespace ostrel::testing
