#pragma once

#include "core/state/detached_task.h"
#include "features/songs/repositories/songs_repository.h"
#include "features/upload_song/viewmodel/upload_song_viewmodel.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// What the upload screen keeps while it is shown: the picked files and the colour
// (the two texts stay in their fields). Created inside the screen, it goes with it.
class UploadSongForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasThumbnail READ hasThumbnail NOTIFY changed)
    // The picked image decoded from its bytes, for the preview (a file that does not decode
    // is refused when picked, so this is null only while nothing is picked);
    // a QImage held as a variant, because QML tools do not describe QImage.
    Q_PROPERTY(QVariant thumbnailImage READ thumbnailImageVariant NOTIFY changed)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY changed)
    // The picked audio file's path, or its name when it has no path.
    Q_PROPERTY(QString audioPath READ audioPath NOTIFY changed)
    Q_PROPERTY(QColor selectedColor READ selectedColor WRITE setSelectedColor NOTIFY changed)
public:
    static constexpr QRgb kInitialColor = 0xff1e1e1e;

    using QObject::QObject;

    bool hasThumbnail() const { return m_selectedThumbnail.has_value(); }
    QImage thumbnailImage() const { return m_thumbnailImage; }
    QVariant thumbnailImageVariant() const { return QVariant::fromValue(m_thumbnailImage); }
    bool hasAudio() const { return m_selectedAudio.has_value(); }
    QString audioPath() const;
    QColor selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QColor &color);

    // Open the file dialog; a cancelled one, or an image that cannot be read, keeps the
    // earlier choice.
    Q_INVOKABLE void selectImage() { startDetached(_selectImage(), "Choosing a thumbnail"); }
    Q_INVOKABLE void selectAudio() { startDetached(_selectAudio(), "Choosing a song file"); }
    // Forgets both files and the colour (the screen clears the texts).
    Q_INVOKABLE void resetForm();
    // The check button, after the form was validated: without both files says so at
    // the bottom of the window; with invalid fields stops; otherwise uploads the
    // trimmed texts. True when an upload started.
    Q_INVOKABLE bool uploadSong(bool formValid, const QString &artist, const QString &songName,
                                ostrel::UploadSongViewModelWatch *viewModel);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _selectImage();
    QCoro::Task<> _selectAudio();

    std::optional<PickedFile> m_selectedThumbnail;
    QByteArray m_thumbnailBytes;
    QImage m_thumbnailImage;
    std::optional<PickedFile> m_selectedAudio;
    QColor m_selectedColor = QColor::fromRgb(kInitialColor);
};

// The file name that the picked song shows, for QML.
class FilePaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString fileName(const QString &path) const;
};

} // namespace ostrel
