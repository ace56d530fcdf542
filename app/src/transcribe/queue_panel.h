#pragma once

// The queue half of the Transcribe page: the header, the empty state, the
// running card and the "Up next" and "Finished" lists of job rows. Rows are
// light widgets kept per job id and refreshed only when their job changed,
// so a queue of hundreds of jobs stays cheap to redraw.

#include <QDeadlineTimer>
#include <QFrame>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "transcribe/page_model.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace velmora {

class AppModel;

namespace transcribe {

// The painted waveform: 96 bars, the played part in the accent colour.
class Waveform : public QWidget {
  Q_OBJECT
 public:
  explicit Waveform(QWidget* parent = nullptr);
  void setBars(std::vector<float> bars, double fraction);
  const std::vector<float>& bars() const { return bars_; }
  QSize sizeHint() const override { return {320, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<float> bars_;
  double fraction_ = 0;
};

// What a row or the card asks of the page.
struct RowHandlers {
  // code (0..7), the job and the override's model spec.
  std::function<void(JobAction action, const Job& job, const std::optional<std::string>& spec)> run;
  std::function<void(std::int64_t id)> toggle_details;
  std::function<void(std::int64_t id)> cancel_running;
  // A row or the card made new controls outside a refresh (a theme switch).
  std::function<void()> controls_changed;
};

class JobRow : public QFrame {
  Q_OBJECT
 public:
  JobRow(const RowHandlers* handlers, QWidget* parent = nullptr);
  // Brings the row up to date when the job or its model changed; only the
  // parts that changed are made anew.
  void setJob(const Job& job, const JobRowModel& model);
  // Whether show() would change anything.
  bool shows(const Job& job, const JobRowModel& model) const { return built_ && job == job_ && model == model_; }
  // Its keyboard stops in reading order: the buttons, then the details.
  void tabStops(std::vector<QWidget*>& out) const;

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  // `all` makes every part anew (a theme switch).
  void rebuild(bool all);
  void rebuild_buttons();
  void rebuild_details();
  const RowHandlers* handlers_;
  Job job_;
  JobRowModel model_;
  bool built_ = false;
  // What the parts show now.
  std::optional<SourceKind> shown_source_;
  std::vector<RowButton> shown_buttons_;
  std::optional<std::vector<std::string>> shown_details_;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QVBoxLayout* lines_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  QFrame* details_ = nullptr;
};

class RunningCard : public QFrame {
  Q_OBJECT
 public:
  RunningCard(AppModel* model, const RowHandlers* handlers, QWidget* parent = nullptr);
  void setJob(const Job& job, const RunningCardModel& card);
  void tabStops(std::vector<QWidget*>& out) const;

 private:
  AppModel* model_;
  const RowHandlers* handlers_;
  std::int64_t job_id_ = 0;
  QLabel* title_;
  QLabel* source_;
  QWidget* cancel_;
  Waveform* wave_;
  QVBoxLayout* context_slot_;
  QWidget* context_ = nullptr;
  std::optional<std::pair<std::int64_t, ContextRequest>> context_shown_;
  QWidget* steps_;
  QLayout* steps_layout_;
  std::vector<JobStep> shown_steps_;
  QProgressBar* progress_;
  QLabel* status_;
  QLabel* stage_;
  QWidget* latest_;
  QLabel* latest_text_;
};

// A titled list of rows in one bordered box.
class JobSection : public QWidget {
  Q_OBJECT
 public:
  JobSection(const QString& title, const QString& id, const RowHandlers* handlers, QWidget* parent = nullptr);
  // Rows that are new or changed are made until `deadline` (when given)
  // has passed; false when some are left for a later call. A new row not
  // made yet is not listed yet; a changed one shows its former state.
  bool setRows(const std::vector<Job>& jobs, const std::vector<JobRowModel>& models,
               const QDeadlineTimer* deadline = nullptr);
  std::size_t rowCount() const { return order_.size(); }
  void tabStops(std::vector<QWidget*>& out) const;

 private:
  const RowHandlers* handlers_;
  QFrame* box_;
  QVBoxLayout* box_layout_;
  std::map<std::int64_t, JobRow*> rows_;
  std::vector<std::int64_t> order_;
};

class QueuePanel : public QWidget {
  Q_OBJECT
 public:
  QueuePanel(AppModel* model, RowHandlers handlers, QWidget* parent = nullptr);
  // Reads the model; `narrow` is handed to every row and the card. Rows
  // are made for a few milliseconds at a time: false when some are left
  // for another call.
  bool refresh(bool narrow, const std::set<std::int64_t>& open_details);
  // Its keyboard stops in reading order: Clear Finished, the running card,
  // then each row of "Up next" and "Finished".
  void tabStops(std::vector<QWidget*>& out) const;

 private:
  AppModel* model_;
  RowHandlers handlers_;
  QLabel* subtitle_;
  QPushButton* clear_;
  QWidget* empty_;
  RunningCard* card_;
  JobSection* up_next_;
  JobSection* finished_;
};

}  // namespace transcribe
}  // namespace velmora
