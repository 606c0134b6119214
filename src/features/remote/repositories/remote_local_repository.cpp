/*
 * Hands out the device id, creating it on first use: a stored id is returned as it is, otherwise
 * 128 random bits are written as hex, given to the store and returned.
 */
#include "features/remote/repositories/remote_local_repository.h"

#include "core/state/detached_task.h"

#include <QRandomGenerator>

#include <array>

namespace ostrel {

QString RemoteLocalRepository::deviceId() {
    const QString key = QString::fromLatin1(kDeviceIdKey);
    if (const auto stored = m_store->getString(key))
        return *stored;

    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    QString id;
    id.reserve(32);
    for (quint32 word : words) {
        // Takes the low byte first and pads it to two digits, so the word 0x0a1b2c3d adds
        // "3d2c1b0a".
        for (int shift = 0; shift < 32; shift += 8)
            id += QStringLiteral("%1").arg((word >> shift) & 0xffu, 2, 16, QLatin1Char('0'));
    }
    // Started, not awaited: the store's in-memory copy already holds the id.
    startDetached(m_store->setString(key, id), "Saving the device id");
    return id;
}

} // namespace ostrel
