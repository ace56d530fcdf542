/*
 * Finds icons by name in the embedded resources and draws them from their SVG text, with
 * "currentColor" replaced by the wanted colour. icon_pixmap draws once in a fixed colour, while
 * icon returns a QIcon whose engine looks up the palette colour whenever it is painted and draws
 * again through a callback if its small cache has no match. Both find their file through
 * icon_path, which registers the resources first.
 */
#include "ui/icons.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <utility>
#include <vector>

// The icons are compiled into this library; naming their initialiser here
// links it in and registers them. Q_INIT_RESOURCE is used outside any
// namespace.
static void init_icon_resources() { Q_INIT_RESOURCE(icons); }

namespace velmora::ui {

const QStringList& icon_names() {
  static const QStringList names{
      "audio-lines",
      "audio-waveform",
      "book-open-text",
      "captions",
      "clock",
      "command",
      "copy-check",
      "corner-down-left",
      "download",
      "file-down",
      "file-music",
      "folder-input",
      "headphones",
      "hourglass",
      "import",
      "keyboard",
      "languages",
      "library",
      "link",
      "list-checks",
      "list-tree",
      "map",
      "monitor",
      "music",
      "rotate-ccw",
      "scroll-text",
      "sparkles",
      "sun-moon",
      "text-search",
      "timer",
      "trash",
      "wand-sparkles",
      "x",
  };
  return names;
}

QString icon_path(const QString& name) {
  static const bool resources = (init_icon_resources(), true);
  (void)resources;
  // A listed name gets its path without a check that the file exists, so a new entry needs its SVG
  // in the resources too.
  if (icon_names().contains(name)) return ":/icons/" + name + ".svg";
  QString kit = ":/kit/" + name + ".svg";
  if (QFile::exists(kit)) return kit;
  return {};
}

namespace {

QPixmap render_svg(const QByteArray& svg, int size, qreal dpr) {
  QSvgRenderer renderer(svg);
  // The pixmap is sized in device pixels: 16 at a ratio of 2 gives 32 by 32. With the ratio set
  // before the painter starts, the 16 by 16 target rectangle fills it.
  QPixmap pm(QSize(size, size) * dpr);
  pm.fill(Qt::transparent);
  pm.setDevicePixelRatio(dpr);
  QPainter p(&pm);
  renderer.render(&p, QRectF(0, 0, size, size));
  return pm;
}

QByteArray icon_svg(const QString& name, const QColor& color) {
  QString path = icon_path(name);
  if (path.isEmpty()) return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray svg = f.readAll();
  // HexRgb writes #rrggbb, so any alpha in the colour is dropped.
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  return svg;
}

// Draws the icon in the palette's colour of the moment, so that a theme
// switch recolours every button without the views setting icons again.
class TintedIconEngine : public QIconEngine {
 public:
  TintedIconEngine(TintedDraw draw, QPalette::ColorRole role, int size)
      : draw_(std::move(draw)), role_(role), size_(size) {}

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    // Never larger than drawn for, as a pixmap icon would be.
    QSize s(size_, size_);
    // Made for 16 and asked for 12 by 20, the icon becomes 12 by 12: it stays square, which is why
    // the cache key needs only the width.
    if (s.width() > size.width() || s.height() > size.height()) s = s.scaled(size, Qt::KeepAspectRatio);
    return s;
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    const QSize s = actualSize(size, mode, state);
    if (s.isEmpty()) return {};
    const QColor color =
        QApplication::palette().color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, role_);
    // A theme switch changes the colour and so the key; old pixmaps simply stop matching and need
    // no clearing.
    const Key key{color.rgba(), s.width(), scale};
    for (const auto& [k, pm] : cache_)
      if (k == key) return pm;
    QPixmap pm = draw_(s.width(), color, scale);
    // At eight entries the one added first goes, however recently it was used.
    if (cache_.size() >= 8) cache_.erase(cache_.begin());
    cache_.emplace_back(key, pm);
    return pm;
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, dpr));
  }
  // The copy shares no pixmaps; it starts with an empty cache.
  QIconEngine* clone() const override { return new TintedIconEngine(draw_, role_, size_); }
  QString key() const override { return QStringLiteral("velmora-tinted"); }
  bool isNull() override { return false; }

 private:
  struct Key {
    QRgb color;
    int size;
    qreal scale;
    bool operator==(const Key&) const = default;
  };
  TintedDraw draw_;
  QPalette::ColorRole role_;
  int size_;
  std::vector<std::pair<Key, QPixmap>> cache_;
};

}  // namespace

QPixmap icon_pixmap(const QString& name, int size, const QColor& color) {
  QByteArray svg = icon_svg(name, color);
  if (svg.isEmpty()) return {};
  return render_svg(svg, size, qApp ? qApp->devicePixelRatio() : 1.0);
}

QIcon tinted_icon(TintedDraw draw, QPalette::ColorRole role, int size) {
  // The QIcon takes ownership of the engine.
  return QIcon(new TintedIconEngine(std::move(draw), role, size));
}

QIcon icon(const QString& name, int size) {
  // Names found in neither set come from the desktop's icon theme and don't get the tint.
  if (icon_path(name).isEmpty()) return QIcon::fromTheme(name);
  return tinted_icon(
      [name](int px, const QColor& color, qreal dpr) { return render_svg(icon_svg(name, color), px, dpr); },
      QPalette::WindowText, size);
}

}  // namespace velmora::ui
