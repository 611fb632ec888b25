/*
 * A Qt table model over a MegaListStore of text cells, plus a list of optional column headings.
 * Each change to rows or columns is wrapped in the matching begin/end or layout signals so
 * attached views stay in step. setData is the only path that raises CellEdited, which marks edits
 * made through a view. SortRows reorders the store and then moves the persistent indexes, so
 * selections follow their rows.
 */
#include "controls/MegaListModel.h"

#include <algorithm>

MegaListModel::MegaListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A flat table: only the invisible root has rows and columns.
int MegaListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mStore.Rows(); }

int MegaListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mStore.Columns(); }

QVariant MegaListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
    return mStore.Text(index.row(), index.column());
}

bool MegaListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return false;
    if (index.row() >= mStore.Rows() || index.column() >= mStore.Columns()) return false;
    // Signals go out only when the store reports a change, but an unchanged text still answers
    // true.
    if (mStore.SetText(index.row(), index.column(), value.toString())) {
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        emit CellEdited(index.row(), index.column());
    }
    return true;
}

QVariant MegaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole))
        if (const MegaListHeading* h = Heading(section)) return h->text();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MegaListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

// The program's own writes: dataChanged goes to the views, but no CellEdited is raised.
void MegaListModel::SetText(int row, int column, const QString& text) {
    if (mStore.SetText(row, column, text)) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
    }
}

void MegaListModel::AppendRow(const QStringView* texts, int count) {
    // Always one row, always at the end.
    const int row = mStore.Rows();
    beginInsertRows(QModelIndex(), row, row);
    mStore.Append(texts, count);
    endInsertRows();
}

void MegaListModel::RemoveRows(int row, int count) {
    // Out-of-range requests are dropped whole: with 4 rows, row 3 with count 2 reaches 5 and
    // removes nothing.
    if (row < 0 || count <= 0 || row + count > mStore.Rows()) return;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    mStore.Remove(row, count);
    endRemoveRows();
}

void MegaListModel::RemoveAllRows() { RemoveRows(0, mStore.Rows()); }

void MegaListModel::SetColumnCount(int columns) {
    columns = std::max(0, columns);
    const int now = mStore.Columns();
    if (columns > now) {
        beginInsertColumns(QModelIndex(), now, columns - 1);
        mStore.SetColumns(columns);
        endInsertColumns();
    } else if (columns < now) {
        // Going from 5 to 3 columns removes columns 3 to 4. Headings past the new count go too, so
        // a column that grows back starts with none.
        beginRemoveColumns(QModelIndex(), columns, now - 1);
        mStore.SetColumns(columns);
        if (mHeadings.size() > size_t(columns)) mHeadings.resize(size_t(columns));
        endRemoveColumns();
    }
}

void MegaListModel::SetHeading(int column, const QString& text) {
    if (column < 0 || column >= mStore.Columns()) return;
    // Headings are made only for columns that get one. The others stay null, and Heading answers
    // nullptr for them.
    if (mHeadings.size() <= size_t(column)) mHeadings.resize(size_t(column) + 1);
    if (!mHeadings[size_t(column)]) mHeadings[size_t(column)] = std::make_unique<MegaListHeading>();
    mHeadings[size_t(column)]->mText = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

const MegaListHeading* MegaListModel::Heading(int column) const {
    if (column < 0 || size_t(column) >= mHeadings.size()) return nullptr;
    return mHeadings[size_t(column)].get();
}

void MegaListModel::SortRows(int column, Qt::SortOrder order, const MegaListStore::Compare& natural) {
    if (column < 0 || column >= mStore.Columns()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> sorted = mStore.SortedOrder(column, order, natural);
    mStore.Reorder(sorted);
    // The kept positions (the selection, the current cell) move with their rows.
    const QModelIndexList from = persistentIndexList();
    if (!from.isEmpty()) {
        std::vector<int> newRow(sorted.size());
        // sorted[i] is the old row now at position i, so newRow inverts it: for {2,0,1}, old row 0
        // goes to 1, old row 1 to 2, and old row 2 to 0.
        for (size_t i = 0; i < sorted.size(); ++i) newRow[size_t(sorted[i])] = int(i);
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from)
            to.append(i.isValid() ? index(newRow[size_t(i.row())], i.column()) : QModelIndex());
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
