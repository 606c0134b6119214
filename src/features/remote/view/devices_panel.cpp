/*
 * Works out what the devices panel shows and keeps its QML list in step. DevicesPanelState listens
 * to the connection and to the choice of the controlled device; a change in either rebuilds the
 * whole content with devicesPanelContent(), and setRows() decides how much of it the views must
 * redraw. A tap runs the other way: choose() starts a transfer without touching the rows, and the
 * new selection arrives through the listeners. Until componentComplete() has found a state
 * container, the list stays empty and choose() does nothing.
 */
#include "features/remote/view/devices_panel.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/remote/viewmodel/playback_transfer_viewmodel.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QSysInfo>

namespace ostrel {

// The match is exact and case-sensitive. The empty platform that fromMap() gives for a missing one
// gets the generic glyph.
QString deviceIcon(const QString &platform) {
    if (platform == QLatin1String("android") || platform == QLatin1String("ios"))
        return QStringLiteral("smartphone");
    if (platform == QLatin1String("windows") || platform == QLatin1String("macos") ||
        platform == QLatin1String("linux"))
        return QStringLiteral("laptop");
    if (platform == QLatin1String("web"))
        return QStringLiteral("language");
    return QStringLiteral("devices_other");
}

DevicesPanelContent devicesPanelContent(const RemoteConnectionState &connection,
                                        const std::optional<QString> &controlled,
                                        const QString &hostName) {
    DevicesPanelContent content;
    // This row is present whatever the connection state. It has no id, so choosing it hands
    // nullopt to the transfer, which means playing here.
    content.rows.append({deviceIcon(QString::fromLatin1(RemoteConnection::kPlatform)),
                         QStringLiteral("This device"), hostName, std::nullopt, !controlled});
    const QList<RemoteDevice> others = connection.others();
    // An empty optional equals no id, so none of these rows is selected while this device plays
    // itself. If the controlled device is not in the list, no row is selected at all.
    for (const RemoteDevice &device : others) {
        content.rows.append({deviceIcon(device.platform), device.name,
                             QStringLiteral("Control this device"), device.id,
                             controlled == device.id});
    }
    // Being offline is checked first, because an empty list then says nothing about which devices
    // are signed in. Devices still held in the state are listed along with the note.
    if (!connection.connected)
        content.note =
            QStringLiteral("Not connected to the server, other devices are not available.");
    else if (others.isEmpty())
        content.note = QStringLiteral("No other device is signed in. Open the app on another "
                                      "device with the same account to play there.");
    return content;
}

int DeviceListModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const {
    // Refuses an index that is out of range, has a parent or belongs to another model, so the row
    // lookup below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DeviceRow &row = m_rows.at(index.row());
    switch (role) {
    case GlyphRole:
        return row.icon;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case SubtitleRole:
        return row.subtitle;
    case DeviceIdRole:
        // QML sees an empty string for this device; choose() reads the optional from rows()
        // instead, where "none" stays distinct.
        return row.deviceId.value_or(QString());
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {{GlyphRole, "glyph"},
            {NameRole, "name"},
            {SubtitleRole, "subtitle"},
            {DeviceIdRole, "deviceId"},
            {SelectedRole, "selected"}};
}

void DeviceListModel::setRows(const QList<DeviceRow> &rows) {
    const auto sameDevices = [&] {
        if (rows.size() != m_rows.size())
            return false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The same device in the same place, whatever its selection.
            const DeviceRow &shown = m_rows.at(i);
            const DeviceRow &next = rows.at(i);
            if (shown.icon != next.icon || shown.name != next.name ||
                shown.subtitle != next.subtitle || shown.deviceId != next.deviceId)
                return false;
        }
        return true;
    };
    // A reset makes views rebuild their items, so it is kept for a change in the devices, their
    // texts or their order. Moving the selection from row 0 to row 2 emits two single-row changes.
    if (sameDevices()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (m_rows.at(i).selected == rows.at(i).selected)
                continue;
            // Stored before the signal, because views read the new value back through data() while
            // it is emitted.
            m_rows[i].selected = rows.at(i).selected;
            const QModelIndex changed = index(int(i));
            Q_EMIT dataChanged(changed, changed, {SelectedRole});
        }
        return;
    }
    // Must be compared before m_rows is overwritten; afterwards the sizes would always agree.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void DevicesPanelState::componentComplete() {
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("DevicesPanelState: no state container attached to the QML engine");
        return;
    }
    // The arguments are ignored and update() reads both sources afresh, so one callback serves
    // both subscriptions.
    const auto changed = [this](const auto *, const auto &) { update(); };
    m_connection = m_container->listen<RemoteConnection>(changed);
    m_output = m_container->listen<RemoteOutput>(changed);
    update();
}

// Called only from componentComplete() and the listeners it sets up, so m_container is not null
// here.
void DevicesPanelState::update() {
    const DevicesPanelContent content =
        devicesPanelContent(m_container->read<RemoteConnection>(),
                            m_container->read<RemoteOutput>(), QSysInfo::machineHostName());
    m_rows.setRows(content.rows);
    if (content.note != m_note) {
        m_note = content.note;
        Q_EMIT noteChanged();
    }
}

void DevicesPanelState::choose(int row) {
    // Covers a call before the container is found and a row that the list does not have.
    if (!m_container || row < 0 || row >= m_rows.rowCount())
        return;
    // Not awaited: the selection follows the choice of the controlled device.
    startDetached(m_container->holder<PlaybackTransfer>()->to(m_rows.rows().at(row).deviceId),
                  "Moving playback");
}

} // namespace ostrel
