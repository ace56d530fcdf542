#pragma once

// Item 0 of the reader's body: the serif title, the two description lines,
// the TLDR block in its four states (a context question, being written,
// present, none) and the note for a transcript without text.

#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QWidget>

#include <optional>
#include <vector>

#include "protocol/records.h"
#include "reader/reader_state.h"

class QVBoxLayout;
class QHBoxLayout;

namespace velmora {

class AppModel;

// A label that wraps anywhere a word is too long for its width and shows at
// most `max_lines` lines (0: all), the last one elided; the whole text is
// in the tooltip when it does not fit. Nothing in it can widen the page.
class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(int max_lines, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  // Whether the text lost lines or characters at the current width.
  bool elided() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The lines at `width`, the last elided when lines were dropped.
  QStringList linesAt(int width, bool* cut = nullptr) const;
  double lineHeight() const;
  int max_lines_;
};

// The TLDR text with its find marks, wrapped to the width.
class TldrText : public QWidget {
  Q_OBJECT
 public:
  explicit TldrText(QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // Byte ranges of the UTF-8 text; a refused range (outside the text) is
  // reported and nothing is marked.
  bool setMarks(const std::vector<readerview::TldrMark>& marks, const QColor& mark, const QColor& current,
                QString* why = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // The mouse selection inside the text.
  bool hasSelection() const { return sel_a_ != sel_b_; }
  QString selectedText() const;
  void clearSelection();

 signals:
  void selectionStarted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  double layoutAt(QTextLayout& layout, double width) const;
  // The text laid out at the widget's width, kept between paints.
  const QTextLayout& shown() const;
  int cursorAt(const QPointF& p) const;
  int sel_a_ = 0, sel_b_ = 0;
  QString text_;
  std::string utf8_;
  mutable QTextLayout shown_;
  mutable int shown_width_ = -1;
  mutable QFont shown_font_;
  QVector<QTextLayout::FormatRange> ranges_;
};

enum class TldrBlockState { Prompt, Writing, Present, None };

class ReaderHeaderItem : public QWidget {
  Q_OBJECT
 public:
  ReaderHeaderItem(AppModel* model, QWidget* parent = nullptr);

  // Rebuilds the texts; the body measures the item again afterwards.
  void setTranscript(const TranscriptView& view, const Job* open_job, const std::optional<Settings>& settings,
                     const std::vector<ToolStatus>& tools, double text_size);
  TldrText* tldrText() const { return tldr_text_; }
  TldrBlockState tldrState() const { return state_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void copyTldr();
  void generateTldr();

 private:
  void clearBox();

  AppModel* model_;
  WrapLabel* title_;
  QVBoxLayout* meta_;
  QWidget* box_;
  QVBoxLayout* box_layout_;
  QWidget* content_ = nullptr;
  QVBoxLayout* cl_ = nullptr;
  TldrText* tldr_text_;
  QLabel* no_text_;
  TldrBlockState state_ = TldrBlockState::None;
};

}  // namespace velmora
