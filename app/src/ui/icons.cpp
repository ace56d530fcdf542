#include "ui/icons.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace velmora::ui {

const QStringList& icon_names() {
  static const QStringList names{
      "audio-lines", "audio-waveform", "book-open-text", "captions",    "clock",        "command",
      "copy-check",  "corner-down-left", "download",    "file-down",   "file-music",   "folder-input",
      "headphones",  "hourglass",      "import",         "keyboard",    "languages",    "library",
      "link",        "list-checks",    "list-tree",      "map",         "monitor",      "music",
      "rotate-ccw",  "scroll-text",    "sparkles",       "sun-moon",    "text-search",  "timer",
      "trash",       "wand-sparkles",  "x",
  };
  return names;
}

QString icon_path(const QString& name) {
  if (icon_names().contains(name)) return ":/icons/" + name + ".svg";
  QString kit = ":/kit/" + name + ".svg";
  if (QFile::exists(kit)) return kit;
  return {};
}

QPixmap icon_pixmap(const QString& name, int size, const QColor& color) {
  QString path = icon_path(name);
  if (path.isEmpty()) return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray svg = f.readAll();
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pm(QSize(size, size) * dpr);
  pm.fill(Qt::transparent);
  pm.setDevicePixelRatio(dpr);
  QPainter p(&pm);
  renderer.render(&p, QRectF(0, 0, size, size));
  return pm;
}

QIcon icon(const QString& name, int size) {
  QPalette pal = QApplication::palette();
  QIcon ic;
  QPixmap normal = icon_pixmap(name, size, pal.color(QPalette::Active, QPalette::WindowText));
  if (normal.isNull()) return QIcon::fromTheme(name);
  ic.addPixmap(normal, QIcon::Normal);
  ic.addPixmap(icon_pixmap(name, size, pal.color(QPalette::Disabled, QPalette::WindowText)), QIcon::Disabled);
  return ic;
}

}  // namespace velmora::ui
