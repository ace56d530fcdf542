#pragma once

// The dialogs of the window's dialog layer and the context-reload card.

#include <QFrame>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/layers.h"

class QLabel;

namespace velmora {

inline constexpr const char* kAppVersion = "0.6.0";

// About: the product, its version, the engine, updates and what it is built with.
class AboutCard : public ui::DialogCard {
  Q_OBJECT
 public:
  explicit AboutCard(QWidget* parent = nullptr);
  void setEngineText(const QString& text);
  void setUpdatesText(const QString& text);
  QString engineText() const;
  static QString builtWithText();

 private:
  QLabel* engine_;
  QLabel* updates_;
};

// Keyboard Shortcuts: the static reference table, grouped.
ui::DialogCard* make_shortcuts_card(QWidget* parent = nullptr);

// "Stop the transcription?" with "Quit" and "Keep Transcribing"; Escape keeps.
ui::DialogCard* make_quit_confirmation(const QString& body, std::function<void()> quit, std::function<void()> keep,
                                       QWidget* parent = nullptr);

// The question whether a job's model reloads with a larger context. The
// buttons answer for the job every time they are pressed; the card itself
// changes nothing and is rebuilt with the job.
class ContextReloadCard : public QFrame {
  Q_OBJECT
 public:
  ContextReloadCard(std::int64_t job_id, const QString& model_display_name, std::uint64_t requested,
                    std::uint64_t current, std::function<void(std::int64_t id, bool allow)> answer,
                    QWidget* parent = nullptr);
  static QString titleText(const QString& model, std::uint64_t requested, std::uint64_t current);
};

class AppModel;

// The card for a job whose context request names `model_identifier`; the
// buttons send answerContext through the model.
ContextReloadCard* make_context_reload_card(std::int64_t job_id, const std::string& model_identifier,
                                            std::uint64_t requested, std::uint64_t current, AppModel* model,
                                            QWidget* parent = nullptr);

}  // namespace velmora
