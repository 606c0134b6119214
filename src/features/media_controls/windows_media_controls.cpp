/*
 * Connects the media controls adapter to the system media transport controls of one window.
 * `start` attaches to the window, registers the two callbacks and then pushes the first state.
 * From there state flows outwards from the adapter's stateChanged through `show`, and requests
 * flow back as queued calls on the UI thread into `onButton` or the adapter's setPosition. The
 * destructor revokes the callbacks, so both tokens have to stay with the controls object they came
 * from.
 */
#include "features/media_controls/windows_media_controls.h"

#include <QPointer>

#include <systemmediatransportcontrolsinterop.h>
#include <windows.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Media.h>
#include <winrt/Windows.Storage.Streams.h>

namespace ostrel {

using namespace winrt::Windows::Media;

// Keeps the WinRT types out of the header, so that code including it does not need the Windows
// headers.
struct WindowsMediaControls::Platform {
    // Starts empty instead of activating an object. It stays empty until GetForWindow fills it,
    // which is what the destructor tests.
    SystemMediaTransportControls smtc{nullptr};
    winrt::event_token buttonToken;
    winrt::event_token positionToken;
};

namespace {

MediaPlaybackStatus windowsStatus(MediaControlsStatus status) {
    switch (status) {
    case MediaControlsStatus::playing:
        return MediaPlaybackStatus::Playing;
    case MediaControlsStatus::paused:
        return MediaPlaybackStatus::Paused;
    case MediaControlsStatus::stopped:
        break;
    }
    return MediaPlaybackStatus::Stopped;
}

// A missing metadata entry is an invalid QVariant and comes out as an empty string, which blanks
// the field instead of keeping the previous track's text.
winrt::hstring text(const QVariant &value) {
    return winrt::hstring(value.toString().toStdWString());
}

} // namespace

WindowsMediaControls::WindowsMediaControls(StateContainer &container, MediaControlsWindow window)
    : m_window(std::move(window))
    , m_controls(container)
    , m_platform(std::make_unique<Platform>()) {}

WindowsMediaControls::~WindowsMediaControls() {
    // Empty when `start` gave up before attaching to the window: nothing was registered, so there
    // is nothing to revoke.
    if (!m_platform->smtc)
        return;
    // Called with a token, the event method removes the handler that was added under it.
    m_platform->smtc.ButtonPressed(m_platform->buttonToken);
    m_platform->smtc.PlaybackPositionChangeRequested(m_platform->positionToken);
    m_platform->smtc.IsEnabled(false);
}

std::unique_ptr<WindowsMediaControls>
WindowsMediaControls::start(StateContainer &container, MediaControlsWindow window, QString *error) {
    // Read before `window` is moved into the object below. A missing callback counts the same as a
    // zero handle.
    const quintptr handle = window.nativeHandle ? window.nativeHandle() : 0;
    if (!handle) {
        if (error)
            *error = QStringLiteral("no window");
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<WindowsMediaControls> controls(
        new WindowsMediaControls(container, std::move(window)));
    try {
        // A desktop window gets its controls through this interop factory, by its HWND.
        auto interop = winrt::get_activation_factory<SystemMediaTransportControls,
                                                     ISystemMediaTransportControlsInterop>();
        // Turns a failed HRESULT into the exception caught below, so a failing factory and a
        // failing GetForWindow both end up as the text in `error`.
        winrt::check_hresult(interop->GetForWindow(reinterpret_cast<HWND>(handle),
                                                   winrt::guid_of<SystemMediaTransportControls>(),
                                                   winrt::put_abi(controls->m_platform->smtc)));
    } catch (const winrt::hresult_error &failure) {
        if (error)
            *error = QString::fromStdWString(std::wstring(failure.message()));
        return nullptr;
    }
    SystemMediaTransportControls &smtc = controls->m_platform->smtc;
    smtc.IsEnabled(true);
    smtc.DisplayUpdater().Type(MediaPlaybackType::Music);
    // The system calls back on a thread of its own; the adapter lives on the UI thread.
    QPointer<WindowsMediaControls> self(controls.get());
    controls->m_platform->buttonToken = smtc.ButtonPressed(
        [self](const auto &, const SystemMediaTransportControlsButtonPressedEventArgs &args) {
            // Taken out of the event arguments here, so that only a plain int crosses to the other
            // thread.
            const int button = int(args.Button());
            QMetaObject::invokeMethod(
                self,
                [self, button] {
                    if (self)
                        self->onButton(button);
                },
                Qt::QueuedConnection);
        });
    controls->m_platform->positionToken = smtc.PlaybackPositionChangeRequested(
        [self](const auto &, const PlaybackPositionChangeRequestedEventArgs &args) {
            // TimeSpan counts 100 ns ticks.
            const qint64 us = args.RequestedPlaybackPosition().count() / 10;
            // The division above gives microseconds: a jump to 90 s arrives as 900000000 ticks and
            // goes on as 90000000.
            QMetaObject::invokeMethod(
                self,
                [self, us] {
                    // The track id is read when the queued call runs, so the jump applies to the
                    // track that is current then.
                    if (self)
                        self->m_controls.setPosition(self->m_controls.trackId(), us);
                },
                Qt::QueuedConnection);
        });
    // The object is also the connection's context, so the raw pointer is not used after it is
    // gone. Capturing the unique_ptr's pointer takes no ownership.
    connect(&controls->m_controls, &MediaControlsAdapter::stateChanged, controls.get(),
            [raw = controls.get()](const MediaControlsState &, const MediaControlsState &next) {
                raw->show(next);
            });
    // stateChanged reports only later changes, so the state already present has to be shown once
    // by hand.
    controls->show(controls->m_controls.state());
    return controls;
}

// Takes the button as the int that the callback queued and casts it back. Buttons without a case,
// such as fast forward, are ignored.
void WindowsMediaControls::onButton(int button) {
    switch (SystemMediaTransportControlsButton(button)) {
    case SystemMediaTransportControlsButton::Play:
        m_controls.play();
        break;
    case SystemMediaTransportControlsButton::Pause:
        m_controls.pause();
        break;
    case SystemMediaTransportControlsButton::Stop:
        m_controls.stop();
        break;
    case SystemMediaTransportControlsButton::Next:
        m_controls.next();
        break;
    case SystemMediaTransportControlsButton::Previous:
        m_controls.previous();
        break;
    default:
        break;
    }
}

// Rewrites the whole display from `state` at each call, so no field is left over from the previous
// track. Only the position comes from the adapter itself.
void WindowsMediaControls::show(const MediaControlsState &state) {
    SystemMediaTransportControls &smtc = m_platform->smtc;
    smtc.PlaybackStatus(windowsStatus(state.status));
    smtc.IsPlayEnabled(state.canPlay);
    smtc.IsPauseEnabled(state.canPause);
    // Stop is offered exactly when pausing is.
    smtc.IsStopEnabled(state.canPause);
    smtc.IsNextEnabled(state.canGoNext);
    smtc.IsPreviousEnabled(state.canGoPrevious);

    auto updater = smtc.DisplayUpdater();
    // The type must be Music before MusicProperties can be used.
    updater.Type(MediaPlaybackType::Music);
    auto music = updater.MusicProperties();
    music.Title(text(state.metadata.value(QStringLiteral("xesam:title"))));
    const QStringList artists = state.metadata.value(QStringLiteral("xesam:artist")).toStringList();
    // Several artists become one line: "A" and "B" show as "A, B".
    music.Artist(winrt::hstring(artists.join(QStringLiteral(", ")).toStdWString()));
    const QString art = state.metadata.value(QStringLiteral("mpris:artUrl")).toString();
    // Without an address the thumbnail is set to null, which takes away the picture of the track
    // before.
    updater.Thumbnail(
        art.isEmpty()
            ? nullptr
            : winrt::Windows::Storage::Streams::RandomAccessStreamReference::CreateFromUri(
                  winrt::Windows::Foundation::Uri(winrt::hstring(art.toStdWString()))));
    // Nothing set on the updater shows until this call.
    updater.Update();

    SystemMediaTransportControlsTimelineProperties timeline;
    const qint64 length = state.metadata.value(QStringLiteral("mpris:length")).toLongLong();
    timeline.StartTime(winrt::Windows::Foundation::TimeSpan(0));
    // Microseconds to 100 ns ticks: a track of 200 s is 200000000 here and 2000000000 ticks. A
    // missing length reads as 0, which leaves a timeline of no extent.
    timeline.EndTime(winrt::Windows::Foundation::TimeSpan(length * 10));
    timeline.Position(winrt::Windows::Foundation::TimeSpan(mprisTime(m_controls.position()) * 10));
    smtc.UpdateTimelineProperties(timeline);
}

} // namespace ostrel
