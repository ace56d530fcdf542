#pragma once

// The reader's toolbar icons. The ones the shared icon set lacks are drawn
// here from small inline outlines, tinted like the shared ones.

#include <QIcon>
#include <QString>

namespace velmora {

QIcon reader_icon(const QString& name, int size = 16);

}  // namespace velmora
