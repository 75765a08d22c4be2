#pragma once
// PendenciasModel: the rows of the worklist (and of "Onde é usada") as a tree
// of two levels: a group per area, in the order the server lists them (one
// group per run of rows of the same area), titled "Movimento / Página (N)" with
// N the rows the filter keeps, and under it a row per record with the columns
// Código, Nome, Situação and Campos. A group without a kept row is not listed.
//
// The filter keeps the rows holding its text (trimmed) in any shown cell or in
// their area's title, as the search lists match (kit::matchText: case and
// accents ignored, a code also without its picture's separators). It is the
// window's hot path, a keystroke over a hundred thousand rows: the shown cells
// and their search keys are made once, when the rows are given; a key is a
// byte search over each row's keys, and a text that only grows (typing on)
// looks only at the rows the shorter one kept. A change of filter resets the
// model: the window keeps its current record, selection and collapsed groups
// across it (Cli_ger02903.cpp).

#include "protocol/packet.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QStringList>

#include <vector>

class PendenciasModel : public QAbstractItemModel {
public:
    enum Column { Codigo, Nome, Situacao, Campos, ColumnCount };

    explicit PendenciasModel(QObject *parent = nullptr);
    ~PendenciasModel() override;

    // The rows as the server sent them; the filter stays as it was.
    void setRows(proto::DataPacket rows);
    const proto::DataPacket &rows() const { return m_rows; }
    // The cells a person sees of packet row r, in the order of
    // proto::pendencias::shownColumns() (the code through its picture).
    QStringList shownCells(int r) const;
    // One of them, by its packet column.
    QString cell(int r, int packetColumn) const;

    void setFilterText(const QString &text);
    const QString &filterText() const { return m_filter; }
    int shownCount() const { return m_shown; }

    // Groups are numbered in the order of the rows, listed or not.
    int groupCount() const { return int(m_groups.size()); }
    QString groupTitle(int group) const { return m_groups.at(size_t(group)).title; }
    // The group an index is of (a group or one of its records), -1 for none.
    int groupOf(const QModelIndex &index) const;
    // The packet row of a record's index, -1 for a group or an invalid index.
    int packetRow(const QModelIndex &index) const;
    // Where a group or a packet row is listed: invalid when the filter hides it.
    QModelIndex groupIndex(int group) const;
    QModelIndex recordIndex(int packetRow, int column = 0) const;
    // Packet rows listed under a group, in order.
    const std::vector<int> &keptRows(int group) const { return m_groups.at(size_t(group)).kept; }
    // Listed groups, in order.
    const std::vector<int> &listedGroups() const { return m_listed; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Group {
        QString title;
        int first = 0, end = 0; // packet rows [first, end)
        QByteArray key;         // the title's search key, UTF-8
        std::vector<int> kept;  // packet rows the filter keeps
        int listedAt = -1;      // its row among the listed groups, -1 when not listed
    };
    bool rowMatches(int r, QByteArrayView key, QByteArrayView bare) const;
    void keep(const QByteArray &key, const QByteArray &bare, bool narrowing);

    proto::DataPacket m_rows;
    std::vector<QString> m_codes; // each row's code through its picture; the other cells are the packet's
    std::vector<int> m_groupOfRow;
    std::vector<Group> m_groups;
    std::vector<int> m_listed;
    // Each row's cells' search keys in one buffer, between unit separators
    // (row r from m_keyAt[r] to m_keyAt[r + 1]); its code's bare key likewise.
    QByteArray m_keys, m_bareKeys;
    std::vector<quint32> m_keyAt, m_bareAt;
    QString m_filter;
    QByteArray m_key, m_bare; // the filter's keys, UTF-8
    int m_shown = 0;
};
