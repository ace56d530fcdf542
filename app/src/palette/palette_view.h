#pragma once

// The command palette: one line edit over one list. The groups come from
// the core's item builder for the current query; the list only shows them.
// The input forwards Up, Down, Page Up, Page Down and Enter to the list, and
// the first item is selected again after every change of the query.

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palette/index_load.h"
#include "palette/items.h"
#include "protocol/records.h"
#include "ui/layers.h"

class QLineEdit;
class QListView;

namespace velmora {

class Workspace;

// The palette's state on the workspace: the query as typed and the index
// of transcripts, kept between openings and read again only when it may be
// old (the library changed, the engine restarted, the last read failed).
class PaletteState : public QObject {
  Q_OBJECT
 public:
  static PaletteState* of(Workspace* workspace);
  explicit PaletteState(Workspace* workspace);

  std::string query;
  std::shared_ptr<const std::vector<IndexEntry>> index = std::make_shared<std::vector<IndexEntry>>();
  palette::IndexFreshness freshness;

  // Reads the index from the engine when the kept one may be old.
  void refreshIndex(const std::shared_ptr<Client>& client);
  // Installs a new index between two frames and redraws an open palette.
  void publish(std::shared_ptr<const std::vector<IndexEntry>> list);

 signals:
  void indexChanged();
};

// One row per group title and per item.
class PaletteListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { KindRole = Qt::UserRole + 1, SubtitleRole, IconRole, KeysRole, MarksRole };
  enum Kind { Header, Command, Transcript };

  explicit PaletteListModel(QObject* parent = nullptr);
  void setGroups(std::vector<palette::Group> groups);
  const std::vector<palette::Group>& groups() const { return groups_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  bool isItem(int row) const;
  // The (group, item) of a row; none for a header.
  std::optional<std::pair<std::size_t, std::size_t>> position(int row) const;
  int firstItemRow() const;

 private:
  struct Row {
    std::size_t group;
    std::optional<std::size_t> item;
  };
  std::vector<palette::Group> groups_;
  std::vector<Row> rows_;
};

class PaletteDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kHeaderHeight = 28;
  static constexpr int kCommandHeight = 36;
  static constexpr int kTranscriptHeight = 50;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PaletteCard : public ui::DialogCard {
  Q_OBJECT
 public:
  explicit PaletteCard(Workspace* workspace, QWidget* parent = nullptr);

  QLineEdit* input() const { return input_; }
  QListView* list() const { return list_; }
  PaletteListModel* model() const { return model_; }
  // Recomputes the groups for the query and selects the first item.
  void refresh();
  // Confirms the selected item.
  void confirmCurrent();
  // The group titles shown, in order (tests, scenes).
  QStringList groupTitles() const;
  QStringList itemTitles() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void move(int step);
  void confirmRow(int row);

  QPointer<Workspace> workspace_;
  QLineEdit* input_;
  QListView* list_;
  PaletteListModel* model_;
};

// Opens the palette on the workspace (nothing when a dialog is open) and
// asks the engine for the transcript index.
void open_palette(Workspace* workspace);
// Carries out a choice.
void palette_confirm(Workspace* workspace, const palette::Choice& choice);
// The palette open on the workspace, or null.
PaletteCard* open_palette_card(Workspace* workspace);

}  // namespace velmora
