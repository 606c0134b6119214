#include "core/background_audio/mpv_audio_engine.h"

#include "core/background_audio/mpv_library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <clocale>

namespace ostrel {

namespace {

const MpvApi &mpv() {
    return mpvApi();
}

enum Observed : quint64 {
    ObservePause = 1,
    ObserveTimePos,
    ObserveDuration,
    ObserveEofReached,
    ObservePausedForCache,
    ObserveSeeking,
};

// How far before the known end a stream may stop and still count as finished.
constexpr MediaDuration kEndTolerance = std::chrono::seconds(2);

// The first requests' ids are above the observation ids, so the two never meet.
constexpr quint64 kFirstRequestId = 100;

MediaDuration fromSeconds(double seconds) {
    return MediaDuration(qint64(seconds * 1e6));
}

QString secondsText(MediaDuration position) {
    return QString::number(double(position.count()) / 1e6, 'f', 6);
}

EngineError mpvError(int code) {
    return EngineError{code, QString::fromUtf8(mpv().errorString(code))};
}

// The playlist entry id in a loadfile reply, -1 without one.
qint64 entryIdOf(const mpv_event_command *reply) {
    if (!reply || reply->result.format != MPV_FORMAT_NODE_MAP)
        return -1;
    const mpv_node_list *map = reply->result.u.list;
    for (int i = 0; i < map->num; ++i)
        if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 &&
            map->values[i].format == MPV_FORMAT_INT64)
            return map->values[i].u.int64;
    return -1;
}

// mpv verifies certificates only when given a CA store; the usual locations of the
// system's bundle, first match wins.
QString systemCaBundle() {
    for (const char *path :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
          "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
        if (QFileInfo::exists(QString::fromUtf8(path)))
            return QString::fromUtf8(path);
    }
    return QString();
}

} // namespace

struct MpvAudioEngine::Load {
    quint64 requestId = 0;
    qint64 entryId = -1;
    bool replied = false;
    bool settled = false;
    bool interrupted = false;
    // Takes up an entry mpv moved on to by itself.
    bool takesUp = false;
    std::optional<EngineError> error;
};

MpvAudioEngine::MpvAudioEngine(std::chrono::milliseconds networkTimeout, Joining joining)
    : m_joining(joining)
    , m_networkTimeout(networkTimeout)
    , m_requestCounter(kFirstRequestId) {}

bool MpvAudioEngine::ensureCore() {
    if (m_mpv)
        return true;
    if (m_coreFailed)
        return false;
    m_coreFailed = true; // until it has started
    // mpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv().loaded() ? mpv().create() : nullptr;
    if (!m_mpv) {
        qWarning("Could not create the audio engine");
        return false;
    }
    const auto option = [this](const char *name, const QByteArray &value) {
        mpv().setOptionString(m_mpv, name, value.constData());
    };
    option("config", "no");
    option("terminal", "no");
    option("load-scripts", "no");
    option("ytdl", "no");
    // Only the URL given is played: a playlist served as a song would send the engine to
    // whatever hosts it lists.
    option("access-references", "no");
    option("load-unsafe-playlists", "no");
    // Nor does it follow a redirect: mpv does not tell where one leads, so a redirect to
    // another host cannot be told from one on the server, and the server sends songs itself.
    option("stream-lavf-o", "max_redirects=0");
    option("input-default-bindings", "no");
    option("vid", "no");
    option("audio-display", "no");
    option("force-window", "no");
    option("idle", "yes");
    // The source stays open at its end, so that the end is a phase and not an unload. That
    // holds for the last entry of mpv's playlist only: with the upcoming source queued after
    // it, mpv plays on into that one.
    option("keep-open", "yes");
    // mpv keeps the output open from one entry to the next and opens the next one while the
    // current one ends, so songs of one format follow each other without a gap. A song of
    // another format reopens the output ("yes" would resample every later song to the
    // first one's format instead).
    option("gapless-audio", "weak");
    option("prefetch-playlist", m_joining == Joining::gapless ? "yes" : "no");
    option("pause", "yes");
    // Read ahead a while, not the whole song: a connection lost mid-song then shows as
    // an error that the listener can retry from, and memory stays small for long songs.
    option("cache-secs", "20");
    // A server that stops answering ends the load with an error the listener sees,
    // instead of after mpv's own minute.
    option("network-timeout", QByteArray::number(double(m_networkTimeout.count()) / 1000.0));
    option("audio-client-name", "Ostrel Music");
    // libmpv trusts any certificate unless told otherwise.
    option("tls-verify", "yes");
    const QString caBundle = systemCaBundle();
    if (!caBundle.isEmpty())
        option("tls-ca-file", caBundle.toUtf8());
    const QByteArray output = qgetenv(kAudioOutputVariable);
    if (!output.isEmpty())
        option("ao", output);

    // What was set before the core existed.
    option("volume", QByteArray::number(mpvVolumeFor(volume())));
    option("speed", QByteArray::number(speed()));

    if (mpv().initialize(m_mpv) < 0) {
        qWarning("Could not start the audio engine");
        mpv().terminateDestroy(m_mpv);
        m_mpv = nullptr;
        return false;
    }
    mpv().observeProperty(m_mpv, ObservePause, "pause", MPV_FORMAT_FLAG);
    mpv().observeProperty(m_mpv, ObserveTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv().observeProperty(m_mpv, ObserveDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv().observeProperty(m_mpv, ObserveEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv().observeProperty(m_mpv, ObservePausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv().observeProperty(m_mpv, ObserveSeeking, "seeking", MPV_FORMAT_FLAG);
    // Called on mpv's threads: only a queued call, coalesced until it has run.
    mpv().setWakeupCallback(
        m_mpv,
        [](void *context) {
            auto *self = static_cast<MpvAudioEngine *>(context);
            if (!self->m_wakePending.exchange(true))
                QMetaObject::invokeMethod(self, &MpvAudioEngine::drainEvents, Qt::QueuedConnection);
        },
        this);
    m_coreFailed = false;
    return true;
}

MpvAudioEngine::~MpvAudioEngine() {
    if (!m_mpv)
        return;
    mpv().setWakeupCallback(m_mpv, nullptr, nullptr);
    mpv().terminateDestroy(m_mpv);
}

double MpvAudioEngine::mpvVolumeFor(double volume) {
    return std::clamp(volume, 0.0, 1.0) * 100.0;
}

quint64 MpvAudioEngine::setPropertyAsync(const char *name, const QString &value) {
    const quint64 id = nextRequestId();
    const QByteArray text = value.toUtf8();
    const char *data = text.constData();
    const int error = mpv().setPropertyAsync(m_mpv, id, name, MPV_FORMAT_STRING, &data);
    if (error < 0)
        m_finished.insert(id, error);
    return id;
}

quint64 MpvAudioEngine::setFlagAsync(const char *name, bool value) {
    const quint64 id = nextRequestId();
    int flag = value ? 1 : 0;
    const int error = mpv().setPropertyAsync(m_mpv, id, name, MPV_FORMAT_FLAG, &flag);
    if (error < 0)
        m_finished.insert(id, error);
    return id;
}

quint64 MpvAudioEngine::setDoubleAsync(const char *name, double value) {
    const quint64 id = nextRequestId();
    const int error = mpv().setPropertyAsync(m_mpv, id, name, MPV_FORMAT_DOUBLE, &value);
    if (error < 0)
        m_finished.insert(id, error);
    return id;
}

quint64 MpvAudioEngine::commandAsync(const QList<QByteArray> &arguments) {
    const quint64 id = nextRequestId();
    std::vector<const char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);
    const int error = mpv().commandAsync(m_mpv, id, argv.data());
    if (error < 0)
        m_finished.insert(id, error);
    return id;
}

QCoro::Task<int> MpvAudioEngine::request(quint64 id) {
    while (!m_finished.contains(id))
        co_await m_requestsFinished.wait();
    co_return m_finished.take(id);
}

QCoro::Task<> MpvAudioEngine::load(QString url, std::optional<MediaDuration> start,
                                   MediaDescription media) {
    if (m_load)
        settleLoad(std::nullopt, true);
    if (!ensureCore())
        throw EngineFailure(mpvError(MPV_ERROR_UNINITIALIZED));
    const bool fromStart = !start || *start == MediaDuration::zero();
    const bool takesUp = m_carried && m_carried->entryId >= 0 && m_carried->url == url && fromStart;
    const std::shared_ptr<Load> load =
        takesUp ? takeUpCarried(std::move(media)) : startLoad(url, start, std::move(media));
    while (!load->settled)
        co_await m_loadSettled.wait();
    if (load->interrupted)
        throw LoadInterrupted();
    if (load->error)
        throw EngineFailure(*load->error);
}

std::shared_ptr<MpvAudioEngine::Load> MpvAudioEngine::startLoad(const QString &url,
                                                                std::optional<MediaDuration> start,
                                                                MediaDescription media) {
    auto load = std::make_shared<Load>();
    m_load = load;
    m_media = media;
    m_sourceUrl = url;
    m_fileOpen = false;
    m_eof = false;
    m_broken = false;
    m_seekPending = false;
    // mpv lands a start a little short of it, as it does a seek: the start stands the same way.
    m_seekTarget.reset();
    if (start && *start > MediaDuration::zero())
        m_seekTarget = start;
    // The replacing load empties mpv's playlist: nothing queued or moved on to is left.
    m_carried.reset();
    m_advancing = false;
    forgetQueued();
    dropHeldPosition();
    setDurationValue(std::nullopt);
    setPositionValue(start.value_or(MediaDuration::zero()));
    setPhase(ProcessingPhase::loading);
    // A seek in the source this load replaces ends here.
    m_restarted.wakeAll(this);

    // Requests run in order: the title and start apply to the file loaded after them.
    setPropertyAsync("force-media-title", media.title);
    setPropertyAsync("start", start ? secondsText(*start) : QStringLiteral("none"));
    // The gain is an option of the entry: mpv drops it with the entry, so a source after it
    // never inherits it.
    m_sourceGain = normalizationGain(media.loudness, loudnessTarget());
    const QList<QByteArray> command{QByteArrayLiteral("loadfile"), url.toUtf8(),
                                    QByteArrayLiteral("replace"), audioFilterOption(m_sourceGain)};
    load->requestId = commandAsync(command);
    return load;
}

std::shared_ptr<MpvAudioEngine::Load> MpvAudioEngine::takeUpCarried(MediaDescription media) {
    const Carried carried = *std::exchange(m_carried, std::nullopt);
    // The source already plays: this load only waits, if need be, until mpv has it
    // positioned, and shows what a load shows on the way.
    auto load = std::make_shared<Load>();
    load->entryId = carried.entryId;
    load->replied = true;
    load->takesUp = true;
    m_load = load;
    m_media = media;
    m_sourceUrl = carried.url;
    m_sourceGain = carried.gain;
    m_fileOpen = carried.fileLoaded;
    m_eof = carried.eof;
    m_broken = false;
    m_seekPending = false;
    m_seekTarget.reset();
    dropHeldPosition();
    setDurationValue(std::nullopt);
    setPositionValue(MediaDuration::zero());
    setPhase(ProcessingPhase::loading);
    // mpv tells a duration only when it differs from the last one it told.
    if (const std::optional<MediaDuration> length =
            carried.fileLoaded ? mpvDuration() : carried.duration)
        setDurationValue(length);
    m_restarted.wakeAll(this);
    ++m_joined;
    setPropertyAsync("force-media-title", media.title);
    // Queued with what the queue knew of it; the load may know better, or the target changed.
    applySourceGain();
    if (carried.restarted && m_fileOpen)
        settleLoad(std::nullopt, false);
    return load;
}

void MpvAudioEngine::settleLoad(std::optional<EngineError> error, bool interrupted) {
    const std::shared_ptr<Load> load = std::exchange(m_load, nullptr);
    if (!load)
        return;
    load->settled = true;
    load->interrupted = interrupted;
    load->error = std::move(error);
    updatePhase();
    m_loadSettled.wakeAll(this);
}

void MpvAudioEngine::play() {
    setPlayingFlag(true);
    if (m_mpv)
        setFlagAsync("pause", false);
}

QCoro::Task<> MpvAudioEngine::pause() {
    publishHeldPosition();
    setPlayingFlag(false);
    if (!m_mpv)
        co_return;
    const int error = co_await request(setFlagAsync("pause", true));
    if (error < 0)
        throw EngineFailure(mpvError(error));
}

QCoro::Task<> MpvAudioEngine::seek(MediaDuration position) {
    if (m_carried && m_media) {
        if (m_carried->entryId >= 0 && m_carried->url == m_sourceUrl) {
            // The source follows itself, and mpv already plays it again from its start.
            const std::shared_ptr<Load> load = takeUpCarried(*m_media);
            while (!load->settled)
                co_await m_loadSettled.wait();
            if (load->interrupted)
                co_return;
            if (load->error)
                throw EngineFailure(*load->error);
            if (position == MediaDuration::zero())
                co_return;
        } else {
            // mpv moved on to a source that the listener did not take up: the seek goes
            // back into the source that ended.
            const QString url = m_sourceUrl;
            const MediaDescription media = *m_media;
            const std::optional<MediaDuration> start = position == MediaDuration::zero()
                                                           ? std::nullopt
                                                           : std::optional<MediaDuration>(position);
            try {
                co_await load(url, start, media);
            } catch (const LoadInterrupted &) {
                // A newer load or a stop replaced it, as it would have replaced the source.
            }
            co_return;
        }
    }
    dropHeldPosition();
    if (!m_mpv || !m_fileOpen || m_load) {
        setPositionValue(position);
        co_return;
    }
    const quint64 restartsBefore = m_restarts;
    const quint64 seek = ++m_seeks;
    setPositionValue(position);
    m_seekPending = true;
    m_seekTarget = position;
    const QList<QByteArray> command{QByteArrayLiteral("seek"), secondsText(position).toUtf8(),
                                    QByteArrayLiteral("absolute")};
    const int error = co_await request(commandAsync(command));
    if (error < 0) {
        if (seek == m_seeks)
            m_seekPending = false;
        throw EngineFailure(mpvError(error));
    }
    // mpv pauses itself at the end of a source; a wanted playback goes on from the new place.
    if (playing() && m_mpvPaused)
        setFlagAsync("pause", false);
    // mpv reports no restart for a source that fails, breaks off or is dropped meanwhile:
    // those wake the wait as well, and the seek ends with the source.
    while (m_restarts == restartsBefore && m_fileOpen && !m_load && !m_broken)
        co_await m_restarted.wait();
    if (seek == m_seeks)
        m_seekPending = false;
}

QCoro::Task<> MpvAudioEngine::setVolume(double volume) {
    // The value read back is the value set; mpv gets its percentage (cubic gain curve).
    publishVolume(volume);
    if (!m_mpv)
        co_return;
    const int error = co_await request(setDoubleAsync("volume", mpvVolumeFor(volume)));
    if (error < 0)
        throw EngineFailure(mpvError(error));
}

void MpvAudioEngine::setSpeed(double speed) {
    setSpeedValue(speed);
    if (m_mpv)
        setDoubleAsync("speed", speed);
}

QCoro::Task<> MpvAudioEngine::stop() {
    settleLoad(std::nullopt, true);
    m_carried.reset();
    m_advancing = false;
    forgetQueued();
    m_fileOpen = false;
    m_eof = false;
    m_seekPending = false;
    m_seekTarget.reset();
    dropHeldPosition();
    updatePhase();
    m_restarted.wakeAll(this);
    if (!m_mpv)
        co_return;
    const QList<QByteArray> command{QByteArrayLiteral("stop")};
    co_await request(commandAsync(command));
}

void MpvAudioEngine::refreshPosition() {
    publishHeldPosition();
}

void MpvAudioEngine::upcomingChanged() {
    syncUpcoming();
}

void MpvAudioEngine::loudnessTargetChanged() {
    // A load in progress gets its gain when it has settled: mpv applies the entry's own
    // option when it starts the file, over anything set before.
    if (!m_load && !m_carried && !m_advancing)
        applySourceGain();
    syncUpcoming();
}

std::optional<double> MpvAudioEngine::wantedSourceGain() const {
    return normalizationGain(m_media ? m_media->loudness : std::nullopt, loudnessTarget());
}

void MpvAudioEngine::applySourceGain() {
    if (!m_mpv || !m_media)
        return;
    const std::optional<double> wanted = wantedSourceGain();
    if (wanted == m_sourceGain)
        return;
    m_sourceGain = wanted;
    // The value without its "af=".
    setPropertyAsync("af", QString::fromUtf8(audioFilterOption(wanted).mid(3)));
}

QByteArray MpvAudioEngine::audioFilterOption(std::optional<double> gainDb) {
    if (!gainDb)
        return QByteArrayLiteral("af=");
    return QByteArrayLiteral("af=lavfi-volume=volume=") + QByteArray::number(*gainDb, 'f', 2) +
           QByteArrayLiteral("dB");
}

std::optional<double> MpvAudioEngine::numberInMpv(const char *property) const {
    double value = 0;
    if (!m_mpv || mpv().getProperty(m_mpv, property, MPV_FORMAT_DOUBLE, &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<double> MpvAudioEngine::gainInMpv() const {
    if (!m_mpv)
        return std::nullopt;
    char *text = mpv().getPropertyString(m_mpv, "af");
    if (!text)
        return std::nullopt;
    const QString filters = QString::fromUtf8(text);
    mpv().free(text);
    // mpv writes the value back quoted by its length: volume=%6%-3.25dB.
    static const QRegularExpression gain(
        QStringLiteral(R"(lavfi-volume=volume=(?:%\d+%)?(-?[0-9.]+)dB)"));
    const QRegularExpressionMatch match = gain.match(filters);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

void MpvAudioEngine::forgetQueued() {
    m_queuedUrl.reset();
    m_queuedGain.reset();
    m_pendingAppends.clear();
    m_appended.clear();
}

void MpvAudioEngine::syncUpcoming() {
    if (!m_mpv || m_joining != Joining::gapless)
        return;
    // While mpv's playlist is being replaced, or mpv is moving on, nothing is queued: the
    // source that comes of it gets its upcoming one when it is current.
    if (m_load || m_advancing || m_carried)
        return;
    std::optional<QString> wanted;
    std::optional<double> wantedGain;
    const std::optional<UpcomingSource> &next = upcoming();
    if (next && next->after == m_sourceUrl && m_fileOpen && !m_broken && !m_eof) {
        wanted = next->url;
        wantedGain = normalizationGain(next->loudness, loudnessTarget());
    }
    if (wanted == m_queuedUrl && (!wanted || wantedGain == m_queuedGain))
        return;
    if (m_queuedUrl) {
        // Everything but the playing entry goes; an entry mpv opened ahead is dropped when
        // it is not the one that follows.
        const QList<QByteArray> clear{QByteArrayLiteral("playlist-clear")};
        commandAsync(clear);
        m_queuedUrl.reset();
        m_queuedGain.reset();
    }
    if (!wanted)
        return;
    // mpv reads the start option when it opens an entry: the next one starts at its start.
    setPropertyAsync("start", QStringLiteral("none"));
    const QList<QByteArray> append{QByteArrayLiteral("loadfile"), wanted->toUtf8(),
                                   QByteArrayLiteral("append"), audioFilterOption(wantedGain)};
    m_pendingAppends.insert(commandAsync(append), Queued{*wanted, wantedGain});
    m_queuedUrl = wanted;
    m_queuedGain = wantedGain;
}

void MpvAudioEngine::beginCarried(qint64 entryId) {
    m_advancing = false;
    Carried carried;
    if (const auto appended = m_appended.constFind(entryId); appended != m_appended.cend()) {
        carried.entryId = entryId;
        carried.url = appended->url;
        carried.gain = appended->gain;
    }
    m_carried = carried;
    m_queuedUrl.reset();
    m_queuedGain.reset();
    m_appended.clear();
    // The source that ended shows its end, as when it stays open there.
    if (const std::optional<MediaDuration> length = duration())
        setPositionValue(*length);
    updatePhase();
}

std::optional<MediaDuration> MpvAudioEngine::mpvDuration() const {
    double seconds = 0;
    if (!m_mpv || mpv().getProperty(m_mpv, "duration", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return std::nullopt;
    return fromSeconds(seconds);
}

std::optional<QString> MpvAudioEngine::nextInMpvPlaylist() const {
    const std::optional<MpvEntry> next = nextEntryInMpvPlaylist();
    return next ? std::optional<QString>(next->url) : std::nullopt;
}

std::optional<MpvAudioEngine::MpvEntry> MpvAudioEngine::nextEntryInMpvPlaylist() const {
    if (!m_mpv)
        return std::nullopt;
    mpv_node playlist;
    if (mpv().getProperty(m_mpv, "playlist", MPV_FORMAT_NODE, &playlist) < 0)
        return std::nullopt;
    std::optional<MpvEntry> next;
    bool afterCurrent = false;
    if (playlist.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < playlist.u.list->num && !next; ++i) {
            const mpv_node &entry = playlist.u.list->values[i];
            if (entry.format != MPV_FORMAT_NODE_MAP)
                continue;
            MpvEntry found;
            bool current = false;
            for (int k = 0; k < entry.u.list->num; ++k) {
                const mpv_node &value = entry.u.list->values[k];
                const char *key = entry.u.list->keys[k];
                if (qstrcmp(key, "filename") == 0 && value.format == MPV_FORMAT_STRING)
                    found.url = QString::fromUtf8(value.u.string);
                if (qstrcmp(key, "id") == 0 && value.format == MPV_FORMAT_INT64)
                    found.id = value.u.int64;
                if (qstrcmp(key, "current") == 0 && value.format == MPV_FORMAT_FLAG)
                    current = value.u.flag != 0;
            }
            if (afterCurrent)
                next = found;
            afterCurrent = afterCurrent || current;
        }
    }
    mpv().freeNodeContents(&playlist);
    return next;
}

void MpvAudioEngine::takePosition(MediaDuration position) {
    // Right after mpv moved on, the output still plays the end of the source before.
    position = std::max(position, MediaDuration::zero());
    // mpv may land a little before a seek's target (a paused seek in a WAV stops at
    // the block before it): the target stands until playback passes it. mpv can echo the
    // target itself before it reports where it landed, so reaching it is not enough.
    if (m_seekTarget) {
        if (position < *m_seekTarget)
            return;
        if (position > *m_seekTarget)
            m_seekTarget.reset();
    }
    const bool steady = playing() && processingState() == ProcessingPhase::ready && !m_positioned;
    m_positioned = false;
    if (steady) {
        m_heldPosition = position;
        return;
    }
    m_heldPosition.reset();
    setPositionValue(position);
}

void MpvAudioEngine::publishHeldPosition() {
    if (const std::optional<MediaDuration> held = std::exchange(m_heldPosition, std::nullopt))
        setPositionValue(*held);
}

void MpvAudioEngine::dropHeldPosition() {
    m_heldPosition.reset();
    m_positioned = false;
}

void MpvAudioEngine::drainEvents() {
    m_wakePending = false;
    if (!m_mpv)
        return;
    while (true) {
        const mpv_event *event = mpv().waitEvent(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvAudioEngine::handleEvent(const mpv_event &event) {
    // Whatever else happens is seen with the position that came before it.
    if (event.event_id != MPV_EVENT_PROPERTY_CHANGE || event.reply_userdata != ObserveTimePos)
        publishHeldPosition();
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
    case MPV_EVENT_GET_PROPERTY_REPLY:
        if (event.reply_userdata < kFirstRequestId) {
            handlePropertyChange(event);
            return;
        }
        m_finished.insert(event.reply_userdata, event.error);
        m_requestsFinished.wakeAll(this);
        return;
    case MPV_EVENT_SET_PROPERTY_REPLY:
        m_finished.insert(event.reply_userdata, event.error);
        m_requestsFinished.wakeAll(this);
        return;
    case MPV_EVENT_COMMAND_REPLY: {
        const auto *reply = static_cast<const mpv_event_command *>(event.data);
        if (m_load && event.reply_userdata == m_load->requestId) {
            m_load->replied = true;
            if (event.error < 0) {
                const EngineError error = mpvError(event.error);
                reportError(error);
                settleLoad(error, false);
            } else if (const qint64 entryId = entryIdOf(reply); entryId >= 0) {
                m_load->entryId = entryId;
            }
        }
        if (const auto append = m_pendingAppends.constFind(event.reply_userdata);
            append != m_pendingAppends.cend()) {
            if (const qint64 entryId = entryIdOf(reply); event.error >= 0 && entryId >= 0)
                m_appended.insert(entryId, *append);
            m_pendingAppends.erase(append);
        }
        m_finished.insert(event.reply_userdata, event.error);
        m_requestsFinished.wakeAll(this);
        return;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        m_activeEntry = start->playlist_entry_id;
        // Without an id in the reply, the first file started after it is this load's.
        if (m_load && m_load->replied && m_load->entryId < 0)
            m_load->entryId = m_activeEntry;
        else if (m_advancing)
            beginCarried(m_activeEntry);
        return;
    }
    case MPV_EVENT_IDLE:
        // mpv ended the source to move on, and found nothing left to start.
        if (m_advancing)
            beginCarried(-1);
        return;
    case MPV_EVENT_FILE_LOADED:
        if (m_load && m_activeEntry == m_load->entryId) {
            m_fileOpen = true;
            if (m_load->takesUp && !duration())
                setDurationValue(mpvDuration());
        } else if (m_carried && m_activeEntry == m_carried->entryId)
            m_carried->fileLoaded = true;
        updatePhase();
        return;
    case MPV_EVENT_PLAYBACK_RESTART:
        ++m_restarts;
        m_seekPending = false;
        m_positioned = true;
        // Positioned: the "seeking" property's own update may come after this event.
        m_seeking = false;
        if (m_load && m_fileOpen && m_activeEntry == m_load->entryId) {
            settleLoad(std::nullopt, false);
            // The target may have changed while it loaded.
            applySourceGain();
        } else if (m_carried && m_activeEntry == m_carried->entryId)
            m_carried->restarted = true;
        updatePhase();
        m_restarted.wakeAll(this);
        return;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (m_carried && end->playlist_entry_id == m_carried->entryId) {
            // What mpv moved on to ended before it was taken up: a failure is met again, and
            // reported, by the load that answers the end; nothing is left to take up.
            m_carried->entryId = -1;
            return;
        }
        const bool ofLoad = m_load && end->playlist_entry_id == m_load->entryId;
        const bool ofOpenSource = !m_load && end->playlist_entry_id == m_activeEntry;
        if (!ofLoad && !ofOpenSource)
            return; // a source that was already replaced
        const bool queued = m_queuedUrl || !m_pendingAppends.isEmpty() || !m_appended.isEmpty();
        if (ofOpenSource && queued && end->reason == MPV_END_FILE_REASON_EOF && !endedEarly()) {
            // Played to its end: mpv goes on into the entry queued after it.
            m_advancing = true;
            m_fileOpen = false;
            m_eof = false;
            m_seekPending = false;
            m_seekTarget.reset();
            m_restarted.wakeAll(this);
            return;
        }
        if (queued) {
            // It ended any other way (an error, a stream that broke off): mpv must not play
            // on into what was queued after it.
            forgetQueued();
            const QList<QByteArray> command{QByteArrayLiteral("stop")};
            commandAsync(command);
        }
        if (ofOpenSource && end->reason == MPV_END_FILE_REASON_EOF && endedEarly()) {
            m_broken = true;
            reportError(EngineError{MPV_ERROR_LOADING_FAILED,
                                    QStringLiteral("The stream ended before the end of the song")});
        }
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            const EngineError error = mpvError(end->error);
            reportError(error);
            if (ofLoad)
                settleLoad(error, false);
        } else if (ofLoad) {
            settleLoad(std::nullopt, true);
        }
        m_fileOpen = false;
        m_eof = false;
        m_seekPending = false;
        m_seekTarget.reset();
        updatePhase();
        m_restarted.wakeAll(this);
        return;
    }
    default:
        return;
    }
}

void MpvAudioEngine::handlePropertyChange(const mpv_event &event) {
    const auto *property = static_cast<const mpv_event_property *>(event.data);
    if (!property)
        return;
    const bool present = property->format != MPV_FORMAT_NONE && property->data;
    const auto flag = [&] { return present && *static_cast<const int *>(property->data) != 0; };
    const auto number = [&] { return *static_cast<const double *>(property->data); };
    switch (event.reply_userdata) {
    case ObservePause:
        m_mpvPaused = flag();
        return;
    case ObserveTimePos:
        if (present && m_fileOpen && !m_load && !m_seekPending)
            takePosition(fromSeconds(number()));
        return;
    case ObserveDuration:
        // What mpv moves on to is not shown until it is taken up.
        if (m_advancing || m_carried) {
            if (m_carried && present)
                m_carried->duration = fromSeconds(number());
            return;
        }
        if (present && m_fileOpen)
            setDurationValue(fromSeconds(number()));
        else if (!present && !m_load)
            setDurationValue(std::nullopt);
        return;
    case ObserveEofReached:
        if (m_advancing || m_carried) {
            if (m_carried)
                m_carried->eof = flag();
            return;
        }
        m_eof = flag();
        // At the end, playback can pass no target: one beyond it must not freeze the position.
        if (m_eof)
            m_seekTarget.reset();
        if (m_eof && endedEarly()) {
            // mpv treats a stream that breaks off as its end; for the listener it is a failure.
            m_eof = false;
            m_broken = true;
            m_restarted.wakeAll(this);
            reportError(EngineError{MPV_ERROR_LOADING_FAILED,
                                    QStringLiteral("The stream ended before the end of the song")});
        }
        break;
    case ObservePausedForCache:
        m_pausedForCache = flag();
        break;
    case ObserveSeeking:
        m_seeking = flag();
        break;
    default:
        return;
    }
    updatePhase();
}

bool MpvAudioEngine::endedEarly() const {
    const std::optional<MediaDuration> length = duration();
    return length && position() < *length - kEndTolerance;
}

void MpvAudioEngine::updatePhase() {
    // Between the source that ended and the one mpv moves on to: the end shows once the
    // next one has started.
    if (m_advancing)
        return;
    if (m_load)
        setPhase(ProcessingPhase::loading);
    else if (m_carried)
        setPhase(ProcessingPhase::completed);
    else if (!m_fileOpen || m_broken)
        setPhase(ProcessingPhase::idle);
    else if (m_eof)
        setPhase(ProcessingPhase::completed);
    else if (m_seeking || m_pausedForCache)
        setPhase(ProcessingPhase::buffering);
    else
        setPhase(ProcessingPhase::ready);
    syncUpcoming();
}

} // namespace ostrel
