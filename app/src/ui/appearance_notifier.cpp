/*
 * Builds the one shared notifier on first use and never deletes it.
 */
#include "ui/appearance_notifier.h"

namespace velmora {

AppearanceNotifier& AppearanceNotifier::instance() {
  static AppearanceNotifier* n = new AppearanceNotifier();
  return *n;
}

}  // namespace velmora
