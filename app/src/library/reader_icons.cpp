/*
 * Looks a name up in a small table of SVG shapes and, when it is there, returns an icon that draws
 * the shape anew for each size, colour and pixel ratio it is asked for. Names that are not in the
 * table go to the shared icon set. The table is built on first use and is only read afterwards.
 */
#include "library/reader_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <map>

#include "ui/icons.h"

namespace velmora {

namespace {

// 24-unit outlines, stroked with the text colour.
const std::map<QString, QString>& outlines() {
  static const std::map<QString, QString> m = {
      {"copy", R"(<rect x="8" y="8" width="13" height="13" rx="2"/><path d="M4 16V5a1 1 0 0 1 1-1h11"/>)"},
      {"external-link",
       R"(<path d="M15 3h6v6"/><path d="M10 14 21 3"/><path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/>)"},
      {"search", R"(<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4"/>)"},
      {"ellipsis-vertical",
       R"(<circle cx="12" cy="5" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="12" cy="19" r="1"/>)"},
      {"chevron-left", R"(<path d="m15 18-6-6 6-6"/>)"},
      {"chevron-up", R"(<path d="m18 15-6-6-6 6"/>)"},
      {"chevron-down", R"(<path d="m6 9 6 6 6-6"/>)"},
  };
  return m;
}

QPixmap draw(const QString& body, int size, const QColor& color, qreal dpr) {
  // name() gives the colour as #rrggbb, so any alpha in the tint is dropped.
  const QString svg = QString(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                              R"(stroke="%1" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">%2</svg>)")
                          .arg(color.name(), body);
  QSvgRenderer renderer(svg.toUtf8());
  // Sized in device pixels: 16 at ratio 2 makes a 32 by 32 pixmap. The ratio is set only after
  // painting, so the renderer fills all 32 pixels.
  QPixmap pm(QSize(size, size) * dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  renderer.render(&p);
  p.end();
  pm.setDevicePixelRatio(dpr);
  return pm;
}

}  // namespace

QIcon reader_icon(const QString& name, int size) {
  auto it = outlines().find(name);
  if (it == outlines().end()) return ui::icon(name, size);
  const QString body = it->second;
  return ui::tinted_icon([body](int px, const QColor& color, qreal dpr) { return draw(body, px, color, dpr); },
                         QPalette::ButtonText, size);
}

}  // namespace velmora
