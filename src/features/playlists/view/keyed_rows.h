#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace ostrel {

// A list model's announcements of single-row changes (its protected begin and end calls),
// each wrapped around `apply`, which changes the rows.
struct RowChanges {
    using Apply = std::function<void()>;
    std::function<void(int row, const Apply &apply)> remove;
    std::function<void(int from, int to, const Apply &apply)> move; // `to`: the final row
    std::function<void(int row, const Apply &apply)> insert;
    std::function<void(int row)> changed;
};

// Turns `rows` into `target` by removals, moves, insertions and changes of single rows,
// so that views keep their rows, focus and scroll position: a reset would send them to
// the top and take the focus from the row being moved. Rows are told apart by `keyOf`,
// which must be unique within each list; `same` says whether a kept row shows the same.
template <class T, class KeyOf, class Same>
void syncRows(QList<T> &rows, const QList<T> &target, KeyOf keyOf, Same same,
              const RowChanges &changes) {
    QHash<QString, int> wanted;
    for (const T &item : target)
        wanted.insert(keyOf(item), 1);
    for (int row = int(rows.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(keyOf(rows.at(row)))) {
            changes.remove(row, [&] { rows.removeAt(row); });
        }
    }
    for (int at = 0; at < target.size(); ++at) {
        const QString key = keyOf(target.at(at));
        int found = -1;
        for (int row = at; row < rows.size(); ++row)
            if (keyOf(rows.at(row)) == key) {
                found = row;
                break;
            }
        if (found < 0) {
            changes.insert(at, [&] { rows.insert(at, target.at(at)); });
            continue;
        }
        if (found != at) {
            changes.move(found, at, [&] { rows.move(found, at); });
        }
        if (!same(rows.at(at), target.at(at))) {
            rows[at] = target.at(at);
            changes.changed(at);
        }
    }
}

// A list model whose rows change by syncRows; it lends its begin and end calls.
class KeyedRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    RowChanges rowChanges() {
        return RowChanges{
            [this](int row, const RowChanges::Apply &apply) {
                beginRemoveRows({}, row, row);
                apply();
                endRemoveRows();
            },
            [this](int from, int to, const RowChanges::Apply &apply) {
                // Qt's destination is the row before which the moved row lands.
                beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
                apply();
                endMoveRows();
            },
            [this](int row, const RowChanges::Apply &apply) {
                beginInsertRows({}, row, row);
                apply();
                endInsertRows();
            },
            [this](int row) { Q_EMIT dataChanged(index(row), index(row)); },
        };
    }
};

} // namespace ostrel
