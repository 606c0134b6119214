/*
 * Holds the choices made on the upload screen and starts the upload. Each picker coroutine gets
 * the dialog service from the state container, waits for a file and stores it only if the form
 * still exists; an image must also decode. Uploading hands the work to a detached task, so its
 * result says only that the upload began, not how it ended.
 */
#include "features/upload_song/view/screens/upload_song_form.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/upload_song/services/file_picker.h"
#include "features/upload_song/viewmodel/upload_song_viewmodel.h"

#include <QPointer>

namespace ostrel {

namespace {

// Gives null when the object has no container; the pickers then end without opening a dialog.
std::shared_ptr<FileDialogService> dialogFor(const QObject *screenObject) {
    StateContainer *container = StateContainer::fromObject(screenObject);
    if (!container)
        return nullptr;
    return container->read<FileDialogServiceProvider>();
}

} // namespace

QString UploadSongForm::audioPath() const {
    if (!m_selectedAudio)
        return QString();
    return m_selectedAudio->path.value_or(m_selectedAudio->name);
}

void UploadSongForm::setSelectedColor(const QColor &color) {
    // An equal colour sends no signal, so a binding that writes the value back comes to rest here.
    if (color == m_selectedColor)
        return;
    m_selectedColor = color;
    Q_EMIT changed();
}

QCoro::Task<> UploadSongForm::_selectImage() {
    // The form can be destroyed during the wait; this pointer then turns null, while a plain this
    // would dangle.
    const QPointer<UploadSongForm> self = this;
    const std::shared_ptr<FileDialogService> dialog = dialogFor(this);
    if (!dialog)
        co_return;
    std::optional<PickedFile> picked = co_await pickImage(dialog);
    if (!picked)
        co_return;
    // Uses locals only, so it may run before the check on self. Without a reader the bytes stay
    // empty, fail to decode and end in the message below.
    QByteArray bytes = picked->readBytes ? picked->readBytes() : QByteArray();
    // The screen may have been closed while the dialog was open.
    if (!self)
        co_return;
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        // An unreadable file would leave the area with neither a prompt nor a picture; the
        // earlier choice stands.
        if (StateContainer *container = StateContainer::fromObject(this))
            showSnackbar(*container, QStringLiteral("Could not read this image file."));
        co_return;
    }
    // Stored only after the decode succeeded, so the file, its bytes and the preview belong to the
    // same picture.
    m_selectedThumbnail = std::move(picked);
    m_thumbnailBytes = std::move(bytes);
    m_thumbnailImage = std::move(image);
    Q_EMIT changed();
}

QCoro::Task<> UploadSongForm::_selectAudio() {
    const QPointer<UploadSongForm> self = this;
    const std::shared_ptr<FileDialogService> dialog = dialogFor(this);
    if (!dialog)
        co_return;
    std::optional<PickedFile> picked = co_await pickAudio(dialog);
    if (!picked || !self)
        co_return;
    m_selectedAudio = std::move(picked);
    Q_EMIT changed();
}

void UploadSongForm::resetForm() {
    m_selectedThumbnail.reset();
    m_thumbnailBytes.clear();
    m_thumbnailImage = QImage();
    m_selectedAudio.reset();
    m_selectedColor = QColor::fromRgb(kInitialColor);
    Q_EMIT changed();
}

bool UploadSongForm::uploadSong(bool formValid, const QString &artist, const QString &songName,
                                UploadSongViewModelWatch *viewModel) {
    // Checked before the fields, so missing files are reported even when the fields are invalid
    // too. It also allows both optionals to be dereferenced below.
    if (!m_selectedThumbnail || !m_selectedAudio) {
        if (StateContainer *container = StateContainer::fromObject(this))
            showSnackbar(*container, QStringLiteral("Select a thumbnail and a song first!"));
        return false;
    }
    if (!formValid || !viewModel || !viewModel->viewModel())
        return false;
    startDetached(viewModel->viewModel()->uploadSong(artist.trimmed(), *m_selectedAudio,
                                                     m_selectedColor, *m_selectedThumbnail,
                                                     songName.trimmed()),
                  "Uploading a song");
    return true;
}

QString FilePaths::fileName(const QString &path) const {
    return fileNameOfPath(path);
}

} // namespace ostrel
