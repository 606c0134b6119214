/*
 * Lets the user pick one audio or image file and returns it with its name, its path and a function
 * that reads its bytes. The two pick functions pair a fixed filter with the given dialog service
 * and turn an exception into nullopt. The Qt service opens its dialog without blocking and
 * suspends until it finishes.
 */
#include "features/upload_song/services/file_picker.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QRegularExpression>

#include <QCoro/QCoroSignal>

namespace ostrel {

namespace {

// The coroutine holds the shared pointer, so the service lives until its dialog has answered.
QCoro::Task<std::optional<PickedFile>> _pickFile(std::shared_ptr<FileDialogService> dialog,
                                                 FileTypeFilter filter) {
    try {
        co_return co_await dialog->openFile(std::move(filter));
    } catch (...) {
        // A dialog that fails counts as cancelled; there is nothing to tell the user.
        co_return std::nullopt;
    }
}

} // namespace

const FileTypeFilter &audioFileFilter() {
    static const FileTypeFilter filter{
        QStringLiteral("Audio (*.aac,*.midi,*.mp3,*.ogg,*.wav,*.m4a)"),
        QStringLiteral("*.aac;*.midi;*.mp3;*.ogg;*.wav;*.m4a")};
    return filter;
}

const FileTypeFilter &imageFileFilter() {
    static const FileTypeFilter filter{
        QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png,*.webp)"),
        QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png;*.webp")};
    return filter;
}

QString qtNameFilter(const FileTypeFilter &filter) {
    QString patterns = filter.patterns;
    patterns.replace(u';', u' ');
    return filter.name + QStringLiteral(" (") + patterns.simplified() + u')';
}

// The function copies the path and opens the file at each call; a file that cannot be opened gives
// empty bytes, just as an empty file does.
PickedFile pickedFileFromPath(const QString &path) {
    return PickedFile{fileNameOfPath(path), path, [path] {
                          QFile file(path);
                          return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                      }};
}

// A path without separators comes back whole; one that ends in a separator gives an empty name.
QString fileNameOfPath(const QString &path) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return path.split(separators).constLast();
}

QCoro::Task<std::optional<PickedFile>> pickAudio(std::shared_ptr<FileDialogService> dialog) {
    return _pickFile(std::move(dialog), audioFileFilter());
}

QCoro::Task<std::optional<PickedFile>> pickImage(std::shared_ptr<FileDialogService> dialog) {
    return _pickFile(std::move(dialog), imageFileFilter());
}

QCoro::Task<std::optional<PickedFile>> QtFileDialogService::openFile(FileTypeFilter filter) {
    QPointer<QFileDialog> dialog = new QFileDialog;
    // The dialog must outlast its closing, since selectedFiles is read after the wait; deleteLater
    // then frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(qtNameFilter(filter));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const std::optional<int> result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The QPointer is null if the dialog was destroyed while it was open.
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (!result || *result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return pickedFileFromPath(chosen.first());
}

} // namespace ostrel
