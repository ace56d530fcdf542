#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora::ui {

// The application's own icons, in the order of the asset table; each is
// embedded as ":/icons/NAME.svg".
const QStringList& icon_names();
// The resource path of an icon: ours first, then the kit's role icons
// (":/kit/NAME.svg"); empty when neither has it.
QString icon_path(const QString& name);
// The SVG drawn at `size` in `color` (stroked in the current text colour).
QPixmap icon_pixmap(const QString& name, int size, const QColor& color);
// An icon that follows the palette's text colour (normal and disabled),
// drawn anew after a theme switch.
QIcon icon(const QString& name, int size = 16);
// Draws an icon `size` pixels square in `color` at `dpr`.
using TintedDraw = std::function<QPixmap(int size, const QColor& color, qreal dpr)>;
// An icon drawn by `draw` in the current palette's `role` colour (its
// disabled one for disabled icons), at most `size` pixels square.
QIcon tinted_icon(TintedDraw draw, QPalette::ColorRole role, int size);

}  // namespace velmora::ui
