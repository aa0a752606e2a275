#include "OpenPictureDialog.h"

#include "AllNamesModel.h"
#include "ErrorReport.h"
#include "FileName.h"
#include "PreviewPane.h"
#include "system/Errors.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

// the (label, patterns) pairs of a filter; a trailing label without patterns is dropped
std::vector<std::pair<QString, QString>> FilterEntries(const QString& filter)
{
    std::vector<std::pair<QString, QString>> entries;
    if (filter.isEmpty())
        return entries;
    const QStringList parts = filter.split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries.emplace_back(parts[i], parts[i + 1]);
    return entries;
}

// The file dialog's name filters, one "label (p1 p2 ...)" for each entry of `filter`.
QStringList NameFilters(const QString& filter)
{
    // The file dialog takes its patterns from the last parenthesis of an entry and, with
    // HideNameFilterDetails, shows the text in front of it: so a label that ends in "(*.jpg)"
    // itself, or that has no parenthesis at all ("Все файлы"), is shown exactly as given.
    QStringList nameFilters;
    for (const auto& [label, patterns] : FilterEntries(filter)) {
        const QStringList list = patterns.split(';', Qt::SkipEmptyParts);
        nameFilters << label + " (" + list.join(' ') + ")";
    }
    return nameFilters;
}

// Qt's own file dialog, with two things of the platform's: a typed name whose last part holds "*"
// or "?" (one pattern or several, "*.ico;*.wmf") is not confirmed but lists what the patterns
// match, in the typed folder when the name has one (a folder that is not there is reported, the
// dialog staying open), until a file type is chosen again (so icons and metafiles, which no
// filter offers, can be listed); and every file name of the folder is listed, those that are not
// UTF-8 too (TAllNamesModel), and can be chosen and opened.
class TPictureFileDialog : public QFileDialog {
public:
    explicit TPictureFileDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        edit_ = findChild<QLineEdit*>("fileNameEdit");
        files_ = findChild<QFileSystemModel*>();
        if (!edit_ || !files_)
            return;
        names_ = new TAllNamesModel(this);
        names_->SetFileSystemModel(files_);
        setProxyModel(names_);
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (view->objectName() != "listView" && view->objectName() != "treeView")
                continue;
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
            views_.push_back(view);
        }
        // an added row selected puts its name in the name field, as the dialog does for its own
        // (the detail view shares the list's selection)
        if (!views_.empty() && views_.front()->selectionModel()) {
            QItemSelectionModel* selection = views_.front()->selectionModel();
            connect(selection, &QItemSelectionModel::selectionChanged, this, [this, selection] {
                const QModelIndexList rows = selection->selectedRows();
                if (rows.size() == 1 && names_->IsAdded(rows.first()) && !edit_->hasFocus())
                    edit_->setText(rows.first().data(QFileSystemModel::FileNameRole).toString());
            });
        }
    }

    void accept() override
    {
        if (!ListTyped())
            QFileDialog::accept();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A double click or Enter on an added row opens it. (The dialog would take such a row,
        // which its own model does not know, for the top of the file system.)
        for (QAbstractItemView* view : views_) {
            QModelIndex index;
            if (watched == view->viewport() && event->type() == QEvent::MouseButtonDblClick)
                index = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            else if (watched == view && event->type() == QEvent::KeyPress &&
                     (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter))
                index = view->currentIndex();
            if (names_->IsAdded(index)) {
                edit_->setText(index.data(QFileSystemModel::FileNameRole).toString());
                accept();
                return true;
            }
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    bool ListTyped()
    {
        if (!edit_ || !files_)
            return false;
        const QString typed = edit_->text();
        const qsizetype slash = typed.lastIndexOf('/');
        const QString patterns = typed.mid(slash + 1);
        if (!patterns.contains('*') && !patterns.contains('?'))
            return false;
        // a folder named in front of the patterns; a file whose name really holds "*" opens
        const QDir shown = directory();
        if (QFileInfo(shown.absoluteFilePath(typed)).exists())
            return false;
        if (slash >= 0) {
            const QString folder = QDir::cleanPath(shown.absoluteFilePath(slash == 0 ? QString("/") : typed.left(slash)));
            const QFileInfo info(folder);
            if (!info.isDir()) {
                // the patterns list nothing there: the folder is what is wrong, not a file's
                // extension ("*.*"), and the dialog stays open with what was typed
                ShowErrorReport(vardolin::Format("Cannot open directory \"%s\". %s",
                                                 EncodeFileName(QDir::toNativeSeparators(folder)),
                                                 vardolin::SysErrorMessage(info.exists() ? ENOTDIR : ENOENT)));
                return true;
            }
            setDirectory(folder);
        }
        QStringList list;
        for (const QString& pattern : patterns.split(';', Qt::SkipEmptyParts))
            if (!pattern.trimmed().isEmpty())
                list << pattern.trimmed();
        files_->setNameFilters(list);
        edit_->setText(patterns);
        edit_->selectAll();
        return true;
    }

    QLineEdit* edit_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    TAllNamesModel* names_ = nullptr;
    std::vector<QAbstractItemView*> views_;
};

}  // namespace

std::unique_ptr<vardolin::TGraphic> TOpenPictureDialog::TakePreview(const QString& fileName,
                                                                    const vardolin::TLoadOptions& options)
{
    return std::exchange(preview_, {}).Take(EncodeFileName(fileName), options);
}

bool TOpenPictureDialog::Execute(QWidget* parent)
{
    // no title: the dialog's own default, "Open"; no starting folder: the dialog's own choice; no
    // default extension
    TPictureFileDialog dialog(parent);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // one file; neither it nor its folder has to exist
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    // patterns match ignoring case, as on Windows: PHOTO.JPG is listed under *.jpg
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

    const QStringList nameFilters = NameFilters(Filter);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        const int index = FilterIndex >= 1 && FilterIndex <= nameFilters.size() ? FilterIndex : 1;
        dialog.selectNameFilter(nameFilters[index - 1]);
    }
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);

    // the pane: a column of its own on the right of the dialog's grid, the dialog widened by it
    constexpr int paneWidth = 180;
    const QSize own = dialog.sizeHint();
    auto* pane = new TPreviewPane(&dialog);
    pane->LoadOptions = LoadOptions;
    pane->Label->setText(previewLabel_);
    pane->PreviewBtn->setEnabled(previewEnabled_);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    } else {
        // not the layout this was written for: the pane goes below rather than missing
        dialog.layout()->addWidget(pane);
    }
    pane->setMinimumWidth(paneWidth);
    dialog.resize(own.width() + paneWidth, own.height());
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, &TPreviewPane::SelectionChanged);
    // A name typed in full selects its file in the list without making it current: that
    // selection is the selected name too. (The detail view shares the list's selection model.)
    if (auto* list = dialog.findChild<QAbstractItemView*>("listView"); list && list->selectionModel()) {
        QItemSelectionModel* selection = list->selectionModel();
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, pane, [selection, pane] {
            // the list selects names alone, the details whole rows: one name, one file
            QModelIndexList names = selection->selectedIndexes();
            names.removeIf([](const QModelIndex& index) { return index.column() != 0; });
            if (names.size() == 1)
                pane->SelectionChanged(names.first().data(QFileSystemModel::FilePathRole).toString());
        });
    }

    preview_ = {};
    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    previewLabel_ = pane->Label->text();
    previewEnabled_ = pane->PreviewBtn->isEnabled();
    // the pane's picture leaves with the dialog unless it is the confirmed file's
    TLoadedPicture shown = pane->TakePicture();
    if (!confirmed)
        return false;

    FileName = dialog.selectedFiles().constFirst();
    if (shown.file.path == EncodeFileName(FileName))
        preview_ = std::move(shown);
    if (!nameFilters.isEmpty()) {
        const auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
        const int index = combo ? combo->currentIndex() : nameFilters.indexOf(dialog.selectedNameFilter());
        if (index >= 0)
            FilterIndex = index + 1;
    }
    return true;
}
