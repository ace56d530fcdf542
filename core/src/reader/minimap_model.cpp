#include "reader/minimap_model.h"

#include <algorithm>
#include <cmath>

#include "text/unicode.h"

namespace velmora::readerview {

namespace {

// Code points of the joined segments with each one's match id.
struct Chars {
  std::vector<char32_t> cp;
  std::vector<std::int64_t> id;
};

Chars chars_of(const std::vector<Segment>& segments) {
  Chars out;
  for (const Segment& s : segments) {
    const std::int64_t id = s.match_index ? static_cast<std::int64_t>(*s.match_index) : -1;
    for (const unicode::Char& c : unicode::decode(s.text)) {
      out.cp.push_back(c.cp);
      out.id.push_back(id);
    }
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> wrap(const std::vector<char32_t>& cp, std::size_t width) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  if (width == 0) width = 1;
  std::size_t s = 0;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t space = kNone;  // the row's last space after its start
  std::size_t k = 0;
  while (k < cp.size()) {
    if (k - s >= width) {
      if (space != kNone) {
        rows.emplace_back(s, space);
        s = space + 1;
        space = kNone;
        for (std::size_t j = s + 1; j < k; ++j)
          if (cp[j] == U' ') space = j;
      } else {
        rows.emplace_back(s, k);
        space = kNone;
        if (cp[k] == U' ') {
          s = k + 1;
          ++k;
          continue;
        }
        s = k;
      }
    }
    if (cp[k] == U' ' && k > s) space = k;
    ++k;
  }
  if (s < cp.size()) rows.emplace_back(s, cp.size());
  return rows;
}

int layer(BarKind k) {
  switch (k) {
    case BarKind::HeaderBox: return 0;
    case BarKind::Title:
    case BarKind::Line: return 1;
    case BarKind::Match: return 2;
  }
  return 1;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> wrap_columns(const std::vector<Segment>& segments,
                                                              std::size_t width) {
  return wrap(chars_of(segments).cp, width);
}

std::size_t layout_block(const std::vector<Segment>& segments, float y0, float x0, float x1,
                         std::vector<MinimapBar>& bars) {
  const Chars ch = chars_of(segments);
  const auto rows = wrap(ch.cp, kTextColumns);
  const float w = x1 - x0;
  const float col = w / static_cast<float>(kTextColumns);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    const float y = y0 + static_cast<float>(i);
    bars.push_back({BarKind::Line, -1, y + 1.0f / 6.0f, 2.0f / 3.0f, x0, x0 + static_cast<float>(b - a) * col});
    for (std::size_t p = a; p < b;) {
      std::size_t q = p + 1;
      while (q < b && ch.id[q] == ch.id[p]) ++q;
      if (ch.id[p] >= 0) {
        const float start = x0 + static_cast<float>(p - a) * col;
        const float end = std::max(x0 + static_cast<float>(q - a) * col, start + 0.03f);
        bars.push_back({BarKind::Match, ch.id[p], y, 1.0f, start, end});
      }
      p = q;
    }
  }
  return rows.size();
}

MinimapModel build_minimap_model(const ReaderDocument& doc) {
  MinimapModel m;
  m.rows.push_back(0);
  const TranscriptView* view = doc.transcript.get();
  const std::string title = view && !view->title.empty() ? view->title : std::string("Untitled");
  const auto title_rows = wrap(chars_of({Segment{title, std::nullopt}}).cp, kTitleColumns);
  float y = 1.5f;
  for (const auto& [a, b] : title_rows) {
    m.bars.push_back({BarKind::Title, -1, y + 0.3f, 1.2f, 0.0f,
                      static_cast<float>(b - a) / static_cast<float>(kTitleColumns)});
    y += 2.0f;
  }
  y = title_rows.empty() ? 4.0f : y + 2.5f;

  const float top = y;
  float z = y + 1.0f;
  const bool tldr_empty = !view || view->tldr.empty();
  if (!doc.with_tldr) {
    z += 3.0f;
  } else if (tldr_empty) {
    z += 2.0f;
  } else {
    z += 1.5f;
    for (const auto& p : doc.tldr_prose_segments) z += static_cast<float>(layout_block(p, z, 0.06f, 0.94f, m.bars)) + 0.5f;
    for (const auto& p : doc.tldr_bullet_segments)
      z += static_cast<float>(layout_block(p, z, 0.12f, 0.94f, m.bars)) + 0.2f;
  }
  m.bars.push_back({BarKind::HeaderBox, -1, top, z + 0.5f - top, 0.0f, 1.0f});
  z += 2.5f;
  m.rows.push_back(z);

  for (const auto& p : doc.paragraph_segments) {
    z += static_cast<float>(std::max<std::size_t>(layout_block(p, z, 0.0f, 1.0f, m.bars), 1)) + 0.6f;
    m.rows.push_back(z);
  }
  std::stable_sort(m.bars.begin(), m.bars.end(),
                   [](const MinimapBar& a, const MinimapBar& b) { return layer(a.kind) < layer(b.kind); });
  return m;
}

ListPosition scroll_to_row(const std::vector<float>& rows, double t, double estimate, std::size_t item_count,
                           const std::function<std::optional<double>(std::size_t)>& height) {
  if (rows.size() < 2) return {0, 0};
  const double total = rows.back();
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, total);
  std::size_t i = 0;
  for (std::size_t k = 1; k < rows.size(); ++k)
    if (rows[k] <= t) ++i;
  i = std::min(i, rows.size() - 2);
  const double span = rows[i + 1] - rows[i];
  const double f = span > 0 ? std::clamp((t - rows[i]) / span, 0.0, 1.0) : 0.0;
  const std::optional<double> known = height ? height(i) : std::nullopt;
  const double h = known ? *known : estimate * span;
  if (i < item_count) return {i, f * h};
  return {item_count, 0};
}

std::pair<double, double> visible_rows(const std::vector<float>& rows, std::size_t i, double o, double list_height,
                                       const std::function<std::optional<ItemBox>(std::size_t)>& box) {
  if (rows.empty()) return {0, 0};
  const double last = rows.back();
  auto row_at = [&](std::size_t k) { return k < rows.size() ? static_cast<double>(rows[k]) : last; };
  double top = row_at(i);
  if (i + 1 < rows.size()) {
    if (auto b = box(i); b && b->height > 0) top = rows[i] + std::clamp(o / b->height, 0.0, 1.0) * (rows[i + 1] - rows[i]);
  }
  double bottom = last;
  for (std::size_t j = i; j + 1 < rows.size(); ++j) {
    auto b = box(j);
    if (!b || b->height <= 0) {
      bottom = rows[j];
      break;
    }
    if (b->top + b->height >= list_height) {
      bottom = rows[j] + std::clamp((list_height - b->top) / b->height, 0.0, 1.0) * (rows[j + 1] - rows[j]);
      break;
    }
  }
  return {top, std::max(bottom, top)};
}

double minimap_scale(double inner_height, double total_rows) {
  const double total = std::max(total_rows, 1.0);
  return std::clamp(inner_height / total, 0.0, 3.0);
}

}  // namespace velmora::readerview
