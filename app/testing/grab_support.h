#pragma once

// Pictures of widgets that the tests leave for a person to look at.

#include <QString>

class QWidget;

namespace velmora::testing {

// <build>/test-output/<group>, made when missing.
QString output_dir(const QString& group);

// Lets pending layout settle, saves `w` as <group>/<name>.png under
// test-output and returns the file's path.
QString save_grab(QWidget* w, const QString& group, const QString& name);

}  // namespace velmora::testing
