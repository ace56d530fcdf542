#pragma once
// Outside-text checks for widget tests: what a person would see for a
// label's or tooltip's text, read the way Qt reads it.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace velmora::testing {

// Markup a title, path or error may carry; each must be seen literally.
inline const QStringList& markup_samples() {
  static const QStringList samples{"<b>x</b>", "<img src=/dev/zero>"};
  return samples;
}

// The text Qt shows for a tooltip or an AutoText label's text: rich text
// when Qt::mightBeRichText says so (as QToolTip and QLabel decide), as
// plain text otherwise. An image in rich text shows as U+FFFC, so it can't
// pass for the literal markup.
inline QString seen_text(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText();
}

inline QString seen_label_text(const QLabel* label) {
  if (label->textFormat() == Qt::PlainText) return label->text();
  if (label->textFormat() == Qt::RichText) {
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
  }
  return seen_text(label->text());
}

}  // namespace velmora::testing
