/*
 * Lays out a card for each theme family and marks the one the theme preference resolves to. A
 * click stores that family's name as the theme; sync() then moves the mark among the same cards.
 */
#include "preferences/family_cards_row.h"

#include "base/prefs_store.h"
#include "preferences/preferences_window.h"
#include "preferences/theme_cards.h"

namespace velmora::prefs_ui {

FamilyCardsRow::FamilyCardsRow(const std::string& id, const RowLinks&) : PrefsRow(id) {
  grid_ = new FamilyGrid;
  const std::string current = current_family(current_prefs().theme).name;
  for (const Family& family : families()) {
    // Copied into the click handler, which runs long after this loop.
    std::string name = family.name;
    // The appearance follows the preference on its own.
    grid_->add(new FamilyCard(family, family.name == current, [name] { PrefsStore::instance().set_theme(name); }));
  }
  setBody(grid_);
}

void FamilyCardsRow::sync() {
  const std::string current = current_family(current_prefs().theme).name;
  for (FamilyCard* card : grid_->cards()) card->setCurrent(card->family().name == current);
}

}  // namespace velmora::prefs_ui
