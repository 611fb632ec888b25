#pragma once
// The list box's cells as an item model: the texts of a MegaListStore and the column headings.
#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <vector>

#include "controls/MegaListStore.h"

// A column heading, as the list's callers read it back.
class MegaListHeading {
public:
    QString text() const { return mText; }

private:
    friend class MegaListModel;
    QString mText;
};

// The list's cells for the view: the texts in a MegaListStore, decoded only when asked for.
class MegaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MegaListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const MegaListStore& Store() const { return mStore; }
    QString Text(int row, int column) const { return mStore.Text(row, column); }
    // Changes a cell without raising CellEdited.
    void SetText(int row, int column, const QString& text);
    void AppendRow(const QStringView* texts, int count);
    void RemoveRows(int row, int count);
    void RemoveAllRows();
    void SetColumnCount(int columns);
    void SetHeading(int column, const QString& text);
    // Null for a column without a heading.
    const MegaListHeading* Heading(int column) const;
    // A stable sort of the rows; selections and other kept positions follow their rows.
    void SortRows(int column, Qt::SortOrder order, const MegaListStore::Compare& natural);

signals:
    // A cell's text was changed through setData.
    void CellEdited(int row, int column);

private:
    MegaListStore mStore;
    std::vector<std::unique_ptr<MegaListHeading>> mHeadings;
};
