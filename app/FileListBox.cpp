#include "app/FileListBox.h"

#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <filesystem>

#include "app/CueSources.h"

namespace tunevert {

namespace {

namespace fs = std::filesystem;

constexpr int kSubFolderRole = Qt::UserRole + 1;
// The file column's tooltip before any state is added to it.
constexpr int kFileTipRole = Qt::UserRole + 2;

// A row that keeps its source's name fields once they were read: tags are read once per file,
// not each time a name template is typed.
class TListEntry final : public QTreeWidgetItem {
 public:
  std::optional<TNameFields> Fields;
  std::shared_ptr<const TCueTrackSource> Track;
  TBatchSource AddedAs;
};

// A name as rows keep it: absolute, without "." and "..", without a trailing '/'.
fs::path ListedPath(const std::string& file) {
  std::error_code ec;
  fs::path path = fs::absolute(file, ec).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// What tells rows apart: the file, and for a disc image the track.
QByteArray EntryKey(const std::string& file, const TCueTrackSource* track) {
  QByteArray key = QByteArray::fromStdString(file);
  if (track != nullptr)
    key += '\0' +
           (track->Failure.empty() ? QByteArray::number(track->Span.Number) : QByteArray("failed"));
  return key;
}

QByteArray EntryKey(const QTreeWidgetItem* row) {
  return EntryKey(row->data(TFileListBox::colFile, Qt::UserRole).toByteArray().toStdString(),
                  static_cast<const TListEntry*>(row)->Track.get());
}

// The folder as a file manager shows it: the home folder as "~".
QString ShortFolder(const QString& folder) {
  const QString home = QDir::homePath();
  if (folder == home) return QStringLiteral("~");
  if (home.size() > 1 && folder.startsWith(home + QLatin1Char('/')))
    return QLatin1Char('~') + folder.mid(home.size());
  return folder;
}

}  // namespace

// A name is bytes; its QString only shows it, with U+FFFD for bytes that are not UTF-8.
QString Shown(const std::string& name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

namespace {

// Qt hands names as text (dialogs, typed folders, file URLs it built from text), and text has
// lost the bytes that are not UTF-8. Where such a name is not on disk, each of its parts that
// shows U+FFFD is matched against its folder's entries as they show; a part that matches one
// entry only is that entry.
std::string FindShownName(const std::string& bytes) {
  std::error_code ec;
  if (bytes.find("\xEF\xBF\xBD") == std::string::npos || fs::exists(fs::symlink_status(bytes, ec)))
    return bytes;
  fs::path found;
  for (const fs::path& part : fs::path(bytes)) {
    fs::path next = found / part;
    const QString shown = Shown(part.string());
    if (shown.contains(QChar(0xFFFD)) && !fs::exists(fs::symlink_status(next, ec))) {
      int matches = 0;
      fs::directory_iterator it(found.empty() ? fs::path(".") : found, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (Shown(it->path().filename().string()) == shown && ++matches == 1)
          next = found / it->path().filename();
      if (matches != 1) next = found / part;
    }
    found = std::move(next);
  }
  return found.string();
}

}  // namespace

std::string LocalName(const QString& path) {
  return FindShownName(path.toStdString());
}

// A file URL's path carries a name's bytes percent-encoded, whatever they are.
std::string LocalName(const QUrl& url) {
  const QString host = url.host();
  if (!host.isEmpty() && host != QStringLiteral("localhost")) return LocalName(url.toLocalFile());
  return FindShownName(
      QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

TFileListBox::TFileListBox(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(5);
  setHeaderLabels({tr("File"), tr("Folder"), tr("Status"), tr("Preview"), tr("Loudness")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The ends of long paths are what tells folders apart.
  setTextElideMode(Qt::ElideMiddle);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(colFile, QHeaderView::Interactive);
  header()->setSectionResizeMode(colFolder, QHeaderView::Interactive);
  header()->setSectionResizeMode(colStatus, QHeaderView::Interactive);
  header()->setSectionResizeMode(colLoudness, QHeaderView::Interactive);
  // Output names hold folders of their own: they get what the other columns leave.
  header()->setSectionResizeMode(colPreview, QHeaderView::Stretch);
  // The output's name reads next to the source's folder; the state stays at the right edge,
  // the loudness just before it.
  header()->moveSection(colPreview, colStatus);
  header()->moveSection(header()->visualIndex(colLoudness), header()->visualIndex(colStatus));
  setColumnHidden(colLoudness, true);
  header()->resizeSection(colFile, 200);
  header()->resizeSection(colFolder, 150);
  header()->resizeSection(colStatus, 175);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  // clear() resets the model; deleting rows removes them.
  const auto hideWhenEmpty = [this] {
    if (count() == 0) ShowLoudness(false);
  };
  FHideWhenEmpty = {connect(model(), &QAbstractItemModel::rowsRemoved, this, hideWhenEmpty),
                    connect(model(), &QAbstractItemModel::modelReset, this, hideWhenEmpty)};
}

TFileListBox::~TFileListBox() {
  // The base class's destructor still removes the rows.
  for (const QMetaObject::Connection& connection : FHideWhenEmpty) disconnect(connection);
}

std::string TFileListBox::LocalFileName(int Row) const {
  const QTreeWidgetItem* entry = item(Row);
  return entry == nullptr ? std::string()
                          : entry->data(colFile, Qt::UserRole).toByteArray().toStdString();
}

std::string TFileListBox::LocalSubFolder(int Row) const {
  const QTreeWidgetItem* entry = item(Row);
  return entry == nullptr ? std::string()
                          : entry->data(colFile, kSubFolderRole).toByteArray().toStdString();
}

QString TFileListBox::FileName(int Row) const {
  return Shown(LocalFileName(Row));
}

QString TFileListBox::SubFolder(int Row) const {
  return Shown(LocalSubFolder(Row));
}

QStringList TFileListBox::FileNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << FileName(i);
  return names;
}

namespace {

// An item view tells assistive technology only that its model changed: a screen reader hears a
// row's new state from a name change on the cell itself.
void AnnounceCellName(QTreeWidget* View, int Row, int Column) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(View);
  QAccessibleTableInterface* table = view == nullptr ? nullptr : view->tableInterface();
  if (table == nullptr) return;
  if (QAccessibleInterface* cell = table->cellAt(Row, Column)) {
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

TListEntry* MakeEntry(const TListSource& Listed, const fs::path& Path) {
  TBatchSource source = Listed.Source;
  source.File = Path.string();
  auto* entry = new TListEntry;
  entry->Track = source.Track;
  entry->AddedAs = {ListedPath(Listed.AddedAs.File).string(), Listed.AddedAs.SubFolder};
  const QString caption = Shown(SourceCaption(source));
  const QString folder = Shown(Path.parent_path().string());
  // A track's caption names its image: the tip is the image's path and the track.
  const QString tip =
      source.Track == nullptr ? Shown(Path.string()) : folder + QLatin1Char('/') + caption;
  entry->setText(TFileListBox::colFile, caption);
  entry->setText(TFileListBox::colFolder, ShortFolder(folder));
  entry->setData(TFileListBox::colFile, Qt::UserRole, QByteArray::fromStdString(Path.string()));
  entry->setData(TFileListBox::colFile, kSubFolderRole,
                 QByteArray::fromStdString(source.SubFolder));
  entry->setData(TFileListBox::colFile, kFileTipRole, tip);
  entry->setData(TFileListBox::colStatus, Qt::UserRole, static_cast<int>(TEntryState::Waiting));
  entry->setToolTip(TFileListBox::colFile, tip);
  entry->setToolTip(TFileListBox::colFolder, tip);
  return entry;
}

}  // namespace

int TFileListBox::AddEntries(const std::vector<TBatchSource>& Sources) {
  std::vector<TListSource> listed;
  listed.reserve(Sources.size());
  for (const TBatchSource& source : Sources) listed.push_back({source, source});
  return AddEntries(listed);
}

int TFileListBox::AddEntries(const std::vector<TListSource>& Sources) {
  QSet<QByteArray> listed;
  for (int i = 0; i < count(); ++i) listed.insert(EntryKey(item(i)));
  QList<QTreeWidgetItem*> added;
  for (const TListSource& source : Sources) {
    const fs::path path = ListedPath(source.Source.File);
    const QByteArray key = EntryKey(path.string(), source.Source.Track.get());
    if (listed.contains(key)) continue;
    listed.insert(key);
    added << MakeEntry(source, path);
  }
  addTopLevelItems(added);
  return static_cast<int>(added.size());
}

void TFileListBox::ReplaceEntries(const std::vector<TListSource>& Sources) {
  // Taken out, not deleted: the rows that stay are put back as they are.
  const QList<QTreeWidgetItem*> taken = invisibleRootItem()->takeChildren();
  QHash<QByteArray, QTreeWidgetItem*> before;
  for (QTreeWidgetItem* row : taken) before.insert(EntryKey(row), row);
  QSet<QTreeWidgetItem*> kept;
  QList<QTreeWidgetItem*> rows;
  QSet<QByteArray> listed;
  for (const TListSource& source : Sources) {
    const fs::path path = ListedPath(source.Source.File);
    const QByteArray key = EntryKey(path.string(), source.Source.Track.get());
    if (listed.contains(key)) continue;
    listed.insert(key);
    QTreeWidgetItem* row = before.value(key);
    if (row == nullptr) {
      row = MakeEntry(source, path);
    } else {
      kept.insert(row);
      static_cast<TListEntry*>(row)->AddedAs = {ListedPath(source.AddedAs.File).string(),
                                                source.AddedAs.SubFolder};
    }
    rows << row;
  }
  for (QTreeWidgetItem* row : taken)
    if (!kept.contains(row)) delete row;
  addTopLevelItems(rows);
}

TBatchSource TFileListBox::Source(int Row) const {
  const auto* entry = static_cast<const TListEntry*>(item(Row));
  if (entry == nullptr) return {};
  return {LocalFileName(Row), LocalSubFolder(Row), entry->Track};
}

TBatchSource TFileListBox::AddedAs(int Row) const {
  const auto* entry = static_cast<const TListEntry*>(item(Row));
  return entry == nullptr ? TBatchSource{} : entry->AddedAs;
}

const TNameFields& TFileListBox::NameFields(int Row) {
  // Every row is made by AddEntries.
  auto* entry = static_cast<TListEntry*>(item(Row));
  if (!entry->Fields) entry->Fields = ReadNameFields(Source(Row));
  return *entry->Fields;
}

QString TFileListBox::Preview(int Row) const {
  const QTreeWidgetItem* entry = item(Row);
  return entry == nullptr ? QString() : entry->text(colPreview);
}

void TFileListBox::SetPreview(int Row, const QString& Text) {
  QTreeWidgetItem* entry = item(Row);
  if (entry == nullptr || entry->text(colPreview) == Text) return;
  entry->setText(colPreview, Text);
  entry->setToolTip(colPreview, Text);
}

TEntryState TFileListBox::State(int Row) const {
  const QTreeWidgetItem* entry = item(Row);
  return entry == nullptr ? TEntryState::Waiting
                          : static_cast<TEntryState>(entry->data(colStatus, Qt::UserRole).toInt());
}

QString TFileListBox::StatusText(int Row) const {
  const QTreeWidgetItem* entry = item(Row);
  return entry == nullptr ? QString() : entry->text(colStatus);
}

void TFileListBox::SetState(int Row, TEntryState State, const QString& Text,
                            const QString& Tooltip) {
  QTreeWidgetItem* entry = item(Row);
  if (entry == nullptr) return;
  const bool textChanged = entry->text(colStatus) != Text;
  entry->setData(colStatus, Qt::UserRole, static_cast<int>(State));
  entry->setText(colStatus, Text);
  entry->setToolTip(colStatus, Tooltip);
  const QString file = entry->data(colFile, kFileTipRole).toString();
  entry->setToolTip(colFile, Tooltip.isEmpty() ? file : file + QLatin1Char('\n') + Tooltip);
  if (State != TEntryState::Converting && State != TEntryState::Done &&
      State != TEntryState::DoneWithWarning)
    SetLoudness(Row, {}, {});
  QBrush brush;
  if (State == TEntryState::Failed) brush = QBrush(QColor(0xE0, 0x40, 0x40));
  if (State == TEntryState::DoneWithWarning) brush = QBrush(QColor(0xD0, 0x90, 0x20));
  for (int column = 0; column < columnCount(); ++column) entry->setForeground(column, brush);
  if (textChanged) AnnounceCellName(this, Row, colStatus);
}

void TFileListBox::ShowLoudness(bool Show) {
  if (Show == LoudnessShown()) return;
  setColumnHidden(colLoudness, !Show);
  // Wide enough for "-88.88 LUFS" in the list's font, which is set after construction.
  if (Show)
    header()->resizeSection(colLoudness,
                            fontMetrics().horizontalAdvance(QStringLiteral("-88.88 LUFS")) + 16);
}

bool TFileListBox::LoudnessShown() const {
  return !isColumnHidden(colLoudness);
}

QString TFileListBox::Loudness(int Row) const {
  const QTreeWidgetItem* entry = item(Row);
  return entry == nullptr ? QString() : entry->text(colLoudness);
}

void TFileListBox::SetLoudness(int Row, const QString& Text, const QString& Tooltip) {
  QTreeWidgetItem* entry = item(Row);
  if (entry == nullptr) return;
  entry->setText(colLoudness, Text);
  entry->setToolTip(colLoudness, Tooltip);
  if (!Text.isEmpty()) ShowLoudness(true);
}

void TFileListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (!Locked && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFileListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (!Locked && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFileListBox::dropEvent(QDropEvent* event) {
  if (Locked) return;
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(LocalName(url));
  event->acceptProposedAction();
  if (OnDrop) OnDrop(names);
}

void TFileListBox::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  if (count() > 0 || EmptyText.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(viewport()->rect().adjusted(16, 16, -16, -16),
                   Qt::AlignCenter | Qt::TextWordWrap, EmptyText);
}

}  // namespace tunevert
