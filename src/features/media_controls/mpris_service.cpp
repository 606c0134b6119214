/*
 * Puts the player on D-Bus under the MPRIS interfaces, so that desktop controls can show and steer
 * it. Two adaptors hang on the service object: one reaches the window's callbacks, the other
 * forwards properties and methods to a MediaControlsAdapter. Reads are answered from the adapter's
 * snapshot, apart from the position, which is read at the moment of asking. Changes travel the
 * other way, from the adapter's stateChanged through announce() to the bus. start() registers the
 * object first and a name second, and the destructor undoes whatever was registered.
 */
#include "features/media_controls/mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace ostrel {

namespace {

// Names the interface whose properties changed; it is sent as an argument of the signal, whose own
// interface is the standard Properties one.
constexpr auto kPlayerInterface = "org.mpris.MediaPlayer2.Player";

} // namespace

// The snapshot keeps the track id as text, but MPRIS wants the D-Bus object path type, so the
// entry is rewrapped in a copy. Both ways out, the property read and announce(), must pass through
// here to send the same type.
QVariantMap mprisMetadataForBus(const QVariantMap &metadata) {
    QVariantMap forBus = metadata;
    const auto trackId = forBus.find(QStringLiteral("mpris:trackid"));
    if (trackId != forBus.end())
        *trackId = QVariant::fromValue(QDBusObjectPath(trackId->toString()));
    return forBus;
}

// ---- org.mpris.MediaPlayer2 ----

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service) {}

void MprisRootAdaptor::Raise() {
    // The callback may be unset, and calling an empty std::function throws.
    if (m_service->m_window.raise)
        m_service->m_window.raise();
}

void MprisRootAdaptor::Quit() {
    if (m_service->m_window.quit)
        m_service->m_window.quit();
}

// ---- org.mpris.MediaPlayer2.Player ----

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service, MediaControlsAdapter *controls)
    : QDBusAbstractAdaptor(service)
    , m_controls(controls) {
    // Signal is joined to signal, so each jump goes straight out on the bus. Clients need it
    // because they advance the position on their own between reads.
    connect(controls, &MediaControlsAdapter::seeked, this, &MprisPlayerAdaptor::Seeked);
}

QString MprisPlayerAdaptor::playbackStatus() const {
    return mprisPlaybackStatus(m_controls->state().status);
}

QString MprisPlayerAdaptor::loopStatus() const {
    return mprisLoopStatus(m_controls->state().repeat);
}

// Text that names no repeat mode is dropped by the adapter, and the property keeps its value.
void MprisPlayerAdaptor::setLoopStatus(const QString &loopStatus) {
    m_controls->setLoopStatus(loopStatus);
}

bool MprisPlayerAdaptor::shuffle() const {
    return m_controls->state().shuffle;
}

void MprisPlayerAdaptor::setShuffle(bool shuffle) {
    m_controls->setShuffle(shuffle);
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return mprisMetadataForBus(m_controls->state().metadata);
}

double MprisPlayerAdaptor::volume() const {
    return m_controls->state().volume;
}

void MprisPlayerAdaptor::setVolume(double volume) {
    m_controls->setVolume(volume);
}

// Not part of the snapshot, so it does not appear in announce(); clients ask for it or learn of
// jumps from Seeked.
qlonglong MprisPlayerAdaptor::position() const {
    return mprisTime(m_controls->position());
}

bool MprisPlayerAdaptor::canGoNext() const {
    return m_controls->state().canGoNext;
}

bool MprisPlayerAdaptor::canGoPrevious() const {
    return m_controls->state().canGoPrevious;
}

bool MprisPlayerAdaptor::canPlay() const {
    return m_controls->state().canPlay;
}

bool MprisPlayerAdaptor::canPause() const {
    return m_controls->state().canPause;
}

bool MprisPlayerAdaptor::canSeek() const {
    return m_controls->state().canSeek;
}

void MprisPlayerAdaptor::Next() {
    m_controls->next();
}

void MprisPlayerAdaptor::Previous() {
    m_controls->previous();
}

void MprisPlayerAdaptor::Pause() {
    m_controls->pause();
}

void MprisPlayerAdaptor::PlayPause() {
    m_controls->playPause();
}

void MprisPlayerAdaptor::Stop() {
    m_controls->stop();
}

void MprisPlayerAdaptor::Play() {
    m_controls->play();
}

// The offset is signed and in microseconds: -5000000 goes back five seconds.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    m_controls->seekBy(offset);
}

// path() gives back the text form, which the adapter compares with its own track id. A request
// made for a song that has since changed is thereby ignored.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position) {
    m_controls->setPosition(trackId.path(), position);
}

void MprisPlayerAdaptor::OpenUri(const QString &) {
    // Songs come from the account's catalogue; there is no address to open.
}

// ---- the service ----

MprisService::MprisService(StateContainer &container, QDBusConnection connection,
                           MediaControlsWindow window)
    : m_connection(std::move(connection))
    , m_window(std::move(window))
    , m_controls(container) {
    // The adaptors are children of this object, so Qt deletes them with it. They must exist before
    // start() registers the object, as the export is made through them.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this, &m_controls);
    // Connected after m_controls has done its first refresh, so the initial state is not
    // announced; clients read it when they find the service.
    connect(&m_controls, &MediaControlsAdapter::stateChanged, this, &MprisService::announce);
}

// Leaves the bus before the members go, so that no call arrives for an adaptor whose controls are
// already destroyed. An empty name means the object was registered but no name was obtained.
MprisService::~MprisService() {
    if (!m_registered)
        return;
    m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
    if (!m_busName.isEmpty())
        m_connection.unregisterService(m_busName);
}

// Returns null on failure and writes the reason to `error` when that is given. On the later
// failures the local unique_ptr destroys the half-started service, whose destructor cleans up.
std::unique_ptr<MprisService> MprisService::start(StateContainer &container,
                                                  QDBusConnection connection,
                                                  MediaControlsWindow window, QString *error) {
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<MprisService>();
    };
    if (!connection.isConnected())
        return fail(connection.lastError().message().isEmpty() ? QStringLiteral("no session bus")
                                                               : connection.lastError().message());
    // The connection is passed as a copy because it is still needed below for registering.
    std::unique_ptr<MprisService> service(
        new MprisService(container, connection, std::move(window)));
    // The object comes before the name: clients may call as soon as the name appears, and must
    // find the object there.
    if (!connection.registerObject(QString::fromLatin1(kObjectPath), service.get(),
                                   QDBusConnection::ExportAdaptors))
        return fail(QStringLiteral("the object path is taken"));
    // Set before a name is tried, so that if both names fail the destructor still removes the
    // object.
    service->m_registered = true;
    // One service per process: a second running copy takes an instance name.
    const QString names[] = {
        QString::fromLatin1(kBusName),
        QStringLiteral("%1.instance%2")
            .arg(QLatin1String(kBusName))
            .arg(QCoreApplication::applicationPid()),
    };
    // The plain name is tried first. If another copy holds it, process 4321 takes the same name
    // with ".instance4321" added, which MPRIS allows for further instances.
    for (const QString &name : names) {
        if (connection.registerService(name)) {
            service->m_busName = name;
            return service;
        }
    }
    return fail(connection.lastError().message());
}

// Compares the two snapshots field by field and sends one signal with just the differences; a
// pause, for example, usually carries PlaybackStatus alone.
void MprisService::announce(const MediaControlsState &previous, const MediaControlsState &next) {
    QVariantMap changed;
    if (previous.status != next.status)
        changed.insert(QStringLiteral("PlaybackStatus"), mprisPlaybackStatus(next.status));
    if (previous.metadata != next.metadata)
        changed.insert(QStringLiteral("Metadata"), mprisMetadataForBus(next.metadata));
    if (previous.volume != next.volume)
        changed.insert(QStringLiteral("Volume"), next.volume);
    if (previous.shuffle != next.shuffle)
        changed.insert(QStringLiteral("Shuffle"), next.shuffle);
    if (previous.repeat != next.repeat)
        changed.insert(QStringLiteral("LoopStatus"), mprisLoopStatus(next.repeat));
    if (previous.canGoNext != next.canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), next.canGoNext);
    if (previous.canGoPrevious != next.canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), next.canGoPrevious);
    if (previous.canPlay != next.canPlay)
        changed.insert(QStringLiteral("CanPlay"), next.canPlay);
    if (previous.canPause != next.canPause)
        changed.insert(QStringLiteral("CanPause"), next.canPause);
    if (previous.canSeek != next.canSeek)
        changed.insert(QStringLiteral("CanSeek"), next.canSeek);
    // Nothing goes out until the object is registered, as clients could not yet read it.
    if (changed.isEmpty() || !m_registered)
        return;
    // Built by hand because Qt's adaptors do not send PropertiesChanged on their own.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments must keep this order: interface, changed values, invalidated names. The last
    // list is empty because each changed property is sent with its new value.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    m_connection.send(signal);
}

} // namespace ostrel
