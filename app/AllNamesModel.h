#pragma once
// TAllNamesModel: the open dialog's file list with every file name of the folder shown. Qt's file
// system model passes over names that are not valid UTF-8; this proxy lists them after its rows,
// as DecodeFileName escapes them, so that they can be chosen and opened like any other file.

#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <vector>

class QFileSystemModel;

class TAllNamesModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit TAllNamesModel(QObject* parent = nullptr);

    // the model of the dialog; its root path is the folder whose names are added
    void SetFileSystemModel(QFileSystemModel* model);
    // reads the folder again (after its name filters have changed)
    void Refresh();
    // a row that this model adds, not one of the file system model's
    bool IsAdded(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;
    // searches these rows, the added ones too (the identity proxy would search the source's)
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

private:
    struct TName {
        QString name;  // escaped (DecodeFileName)
        qint64 size = 0;
        qint64 modified = 0;  // seconds since the epoch
    };
    // the names of `folder` that Qt's listing leaves out, that pass the model's name filters
    std::vector<TName> ReadAdded(const QString& folder) const;
    void SetFolder(const QString& folder);
    bool IsFolder(const QModelIndex& proxyParent) const;
    int SourceRows() const;

    QFileSystemModel* files_ = nullptr;
    QString folder_;
    QStringList patterns_;  // the name filters the added rows were read with
    QPersistentModelIndex folderIndex_;  // in the file system model
    std::vector<TName> added_;
    char tag_ = 0;  // the internal pointer of the added rows
};
