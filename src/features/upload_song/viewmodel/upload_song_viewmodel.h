#pragma once

#include "core/failure/failure.h"
#include "core/state/qml_holder_watch.h"
#include "core/state/state_holder.h"
#include "features/songs/repositories/songs_repository.h"

#include <QColor>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

class AuthLocalRepository;

// Sends a new song and makes every song list reload. Absent until the first
// upload; then loading, and data or the failure's text.
class UploadSongViewModel : public StateHolder<std::optional<AsyncState<Unit>>> {
public:
    static constexpr auto kName = "uploadSongViewModelProvider";

    // The outcome is reported only through the state. A running upload keeps this
    // holder alive, so that closing the screen neither cancels it nor loses the reload.
    QCoro::Task<> uploadSong(QString artist, PickedFile selectedAudio, QColor selectedColor,
                             PickedFile selectedThumbnail, QString songName);

protected:
    State build() override;

private:
    std::shared_ptr<SongsRepository> _songsRepository;
    std::shared_ptr<AuthLocalRepository> _authLocalRepository;
};

// The upload screen's view of UploadSongViewModel. While it exists it observes the holder.
class UploadSongViewModelWatch : public ostrel::QmlHolderWatch {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    explicit UploadSongViewModelWatch(QObject *parent = nullptr);

    bool isLoading() const { return m_loading; }
    UploadSongViewModel *viewModel() const;

Q_SIGNALS:
    void loadingChanged();
    // Once for every new data state.
    void uploaded();
    // Once for every new error state, with the text to show.
    void errorRaised(const QString &message);

protected:
    HolderBase *resolve(StateContainer &container) override;

private:
    void onStateReplaced();

    QMetaObject::Connection m_connection;
    bool m_loading = false;
};

} // namespace ostrel
