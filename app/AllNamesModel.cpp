/*
 * Adds rows to the source model's listing of one folder: the names that UnlistedNames finds there
 * and that pass the name filters. They stand after the source's own rows under that folder's
 * index; what concerns other rows goes to the identity proxy. SetFolder alone replaces them, when
 * the root path changes, on Refresh, or after the source's filters have changed. An added index
 * carries the address of tag_, by which IsAdded tells it from a mapped one before anything is
 * asked of the source. Nothing is added until SetFileSystemModel has supplied files_.
 */
#include "AllNamesModel.h"

#include "FileName.h"

#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelection>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>


TAllNamesModel::TAllNamesModel(QObject* parent) : QIdentityProxyModel(parent) {}

void TAllNamesModel::SetFileSystemModel(QFileSystemModel* model)
{
    files_ = model;
    setSourceModel(model);
    connect(model, &QFileSystemModel::rootPathChanged, this, &TAllNamesModel::SetFolder);
    // new name filters re-sort the model's rows: the added ones are read again after that
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        // Ordinary sorting sends this signal too, so the folder is read again only when the
        // filters differ from those of the last reading. SetFolder stores the current ones, so the
        // next signal finds them equal.
        if (files_->nameFilters() != patterns_)
            QMetaObject::invokeMethod(this, &TAllNamesModel::Refresh, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    // The connection reports later changes only; a root path that is already set is taken here.
    SetFolder(model->rootPath());
}

void TAllNamesModel::Refresh()
{
    SetFolder(folder_);
}

void TAllNamesModel::SetFolder(const QString& folder)
{
    // The old rows are located through the old folderIndex_, so they must go before it is replaced
    // below. With 5 source rows and 2 added ones, rows 5 to 6 are removed.
    const QModelIndex parent = mapFromSource(folderIndex_);
    const int first = SourceRows();
    if (!added_.empty()) {
        beginRemoveRows(parent, first, first + int(added_.size()) - 1);
        added_.clear();
        endRemoveRows();
    }
    folder_ = folder;
    patterns_ = files_ ? files_->nameFilters() : QStringList();
    // A persistent index keeps pointing at the folder while the source inserts or sorts rows.
    // Without a model or a folder it is invalid, and then SourceRows gives 0 and IsFolder is false
    // for every parent.
    folderIndex_ = files_ && !folder.isEmpty() ? QPersistentModelIndex(files_->index(folder)) : QPersistentModelIndex();
    // Read before the insertion is announced, because beginInsertRows needs the count and an empty
    // range must not be announced.
    std::vector<TName> added = folderIndex_.isValid() ? ReadAdded(folder) : std::vector<TName>();
    if (!added.empty()) {
        const QModelIndex newParent = mapFromSource(folderIndex_);
        const int at = SourceRows();
        beginInsertRows(newParent, at, at + int(added.size()) - 1);
        added_ = std::move(added);
        endInsertRows();
    }
}

std::vector<TAllNamesModel::TName> TAllNamesModel::ReadAdded(const QString& folder) const
{
    // the model's patterns, matched as it matches them (ignoring case unless it is told not to)
    std::vector<QRegularExpression> patterns;
    const Qt::CaseSensitivity cs = files_->filter() & QDir::CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& pattern : files_->nameFilters())
        patterns.push_back(QRegularExpression::fromWildcard(pattern, cs));
    std::vector<TName> names;
    // files only: a folder whose name Qt cannot hold cannot be entered in the dialog
    for (const TUnlistedName& unlisted : UnlistedNames(folder)) {
        // One matching pattern is enough, and no patterns let every name through. The escaped name
        // is tested: "*.gif" accepts it whatever escapes stand before the ending.
        const bool passes = patterns.empty() || std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
                                return p.match(unlisted.name).hasMatch();
                            });
        if (unlisted.ordinary && passes)
            names.push_back({unlisted.name, unlisted.size, unlisted.modified});
    }
    return names;
}

int TAllNamesModel::SourceRows() const
{
    // Asked of the source at each call rather than stored, so the added rows stay last as the
    // source's listing grows or shrinks.
    return folderIndex_.isValid() ? files_->rowCount(folderIndex_) : 0;
}

bool TAllNamesModel::IsFolder(const QModelIndex& proxyParent) const
{
    // The comparison includes the column, so only the folder's index in column 0 gets the extra
    // rows. An added row is ruled out first, as it has no source index to compare.
    return folderIndex_.isValid() && proxyParent.isValid() && !IsAdded(proxyParent) &&
           mapToSource(proxyParent) == QModelIndex(folderIndex_);
}

bool TAllNamesModel::IsAdded(const QModelIndex& index) const
{
    // The address of this object's own member serves as a mark: it is only compared, never read
    // through, and no index of the source's making holds it.
    return index.isValid() && index.model() == this && index.internalPointer() == &tag_;
}

int TAllNamesModel::rowCount(const QModelIndex& parent) const
{
    // Added rows are leaves, even though their parent has rows.
    if (IsAdded(parent))
        return 0;
    const int rows = QIdentityProxyModel::rowCount(parent);
    return IsFolder(parent) ? rows + int(added_.size()) : rows;
}

QModelIndex TAllNamesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (IsFolder(parent)) {
        const int rows = SourceRows();
        // With 5 source rows and 2 added ones, rows 5 and 6 are made here; a lower row goes to the
        // base class, and row 7 is out of range there, since rowCount gives 7.
        if (row >= rows && row < rows + int(added_.size()) && column >= 0 && column < columnCount(parent))
            return createIndex(row, column, const_cast<char*>(&tag_));
    }
    // An added parent would map to the invalid source index, which stands for the root, so it is
    // not passed on.
    if (IsAdded(parent))
        return QModelIndex();
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex TAllNamesModel::parent(const QModelIndex& child) const
{
    // The index holds no folder of its own. The current one is the right answer because only one
    // folder has added rows at a time.
    if (IsAdded(child))
        return mapFromSource(folderIndex_);
    return QIdentityProxyModel::parent(child);
}

QModelIndex TAllNamesModel::sibling(int row, int column, const QModelIndex& index) const
{
    // Goes through parent and index of this class, so that a step from a source row to an added
    // one, or back, works; the source knows nothing of the added rows.
    return this->index(row, column, parent(index));
}

QModelIndex TAllNamesModel::mapToSource(const QModelIndex& proxyIndex) const
{
    // An invalid result for a valid proxy index means that the row has no counterpart, and callers
    // must allow for it.
    if (IsAdded(proxyIndex))
        return QModelIndex();
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

QModelIndex TAllNamesModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    return QIdentityProxyModel::mapFromSource(sourceIndex);
}

QItemSelection TAllNamesModel::mapSelectionToSource(const QItemSelection& selection) const
{
    // the added rows have no counterpart there
    QItemSelection source;
    for (const QItemSelectionRange& range : selection) {
        if (IsAdded(range.topLeft()))
            continue;
        const QModelIndex from = mapToSource(range.topLeft()), to = mapToSource(range.bottomRight());
        if (from.isValid() && to.isValid())
            source.append(QItemSelectionRange(from, to));
    }
    return source;
}

QModelIndexList TAllNamesModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                      Qt::MatchFlags flags) const
{
    return QAbstractItemModel::match(start, role, value, hits, flags);
}

QVariant TAllNamesModel::data(const QModelIndex& index, int role) const
{
    if (!IsAdded(index))
        return QIdentityProxyModel::data(index, role);
    // Row 6 after 5 source rows is entry 1. A row below the source count turns into a huge
    // unsigned number, so the one test that follows rejects both ends.
    const size_t at = size_t(index.row() - SourceRows());
    if (at >= added_.size())
        return QVariant();
    const TName& file = added_[at];
    switch (role) {
    case QFileSystemModel::FilePathRole:
        // The path keeps the escapes, so EncodeFileName can turn it back into the system's bytes.
        // The root is treated apart to avoid a doubled slash.
        return folder_ == "/" ? "/" + file.name : folder_ + "/" + file.name;
    case QFileSystemModel::FileNameRole:
        return file.name;
    case Qt::DecorationRole:
        // the icon and the type of its kind, told by the name as the model tells them
        if (index.column() == 0 && files_->iconProvider())
            return files_->iconProvider()->icon(QFileInfo(DisplayFileName(file.name)));
        return QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        // Only the shown text has the escapes replaced; the path and name roles keep them, since
        // the replacement cannot be undone.
        case 0: return DisplayFileName(file.name);
        case 1: return QLocale::system().formattedDataSize(file.size);
        // The type is told by the extension alone: the display name is not the name on disk, so
        // there would be no contents to look at under it.
        case 2: return QMimeDatabase().mimeTypeForFile(DisplayFileName(file.name), QMimeDatabase::MatchExtension).comment();
        case 3: return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(file.modified), QLocale::ShortFormat);
        default: return QVariant();
        }
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags TAllNamesModel::flags(const QModelIndex& index) const
{
    if (IsAdded(index))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return QIdentityProxyModel::flags(index);
}

bool TAllNamesModel::hasChildren(const QModelIndex& parent) const
{
    if (IsAdded(parent))
        return false;
    // A folder whose only rows are added ones must still report children, in agreement with
    // rowCount.
    return QIdentityProxyModel::hasChildren(parent) || (IsFolder(parent) && !added_.empty());
}
