// Full-text search over titles, channels, paragraphs and TLDRs.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "library/db.h"
#include "library/text.h"

namespace library {

using base::Context;
using base::Result;
using base::Status;
using db::Conn;
using db::Stmt;

namespace {

void flush_term(std::string& buf, bool exact, std::vector<TermView>& out) {
  std::string t = text::normalize_space(buf);
  buf.clear();
  if (t.empty() || !text::has_letter_or_digit(t)) return;
  out.push_back(TermView{std::move(t), exact});
}

}  // namespace

std::vector<TermView> parse_query(std::string_view query) {
  std::vector<TermView> out;
  std::string buf;
  bool quoted = false;
  size_t pos = 0;
  while (pos < query.size()) {
    base::DecodedChar d = base::decode_char(query.substr(pos));
    size_t width = static_cast<size_t>(d.width);
    if (d.ch == U'"') {
      flush_term(buf, quoted, out);
      quoted = !quoted;
    } else if (base::is_white_space(d.ch) && !quoted) {
      flush_term(buf, false, out);
    } else {
      buf.append(query.substr(pos, width));
    }
    pos += width;
  }
  flush_term(buf, quoted, out);
  return out;
}

namespace {

// A quoted FTS5 phrase; a plain term also matches as a prefix.
std::string match_expression(const TermView& t) {
  std::string e = "\"";
  for (char ch : t.text) {
    if (ch == '"') e += '"';
    // FTS5 reads the expression up to a NUL; as a blank it stays a phrase.
    e += ch == '\0' ? ' ' : ch;
  }
  e += '"';
  if (!t.exact) e += '*';
  return e;
}

// What the search keeps per candidate transcript: the positions of its
// matching paragraphs and its best-ranked rows (FTS5's rank is lower for a
// better match; on equal rank the row read first stays).
struct HitRecord {
  std::vector<int64_t> matches;
  std::optional<int64_t> best, best_para;
  double best_rank = 0, best_para_rank = 0;

  void add(int64_t rowid, bool para, double rank) {
    if (!best || best_rank > rank) {
      best = rowid;
      best_rank = rank;
    }
    if (para && (!best_para || best_para_rank > rank)) {
      best_para = rowid;
      best_para_rank = rank;
    }
  }
  // The row to quote: the best paragraph row, else the best row of any kind.
  std::optional<int64_t> quoted() const { return best_para ? best_para : best; }
};

using IdSet = std::unordered_map<int64_t, HitRecord>;

// The unindexed columns of a matching row are read by joining FTS5's own
// content table on the rowid rather than through FTS5, which would load the
// whole stored row (text included) for each match: about twice as fast on
// large result sets. FTS5 keeps the content of the schema's search table in
// search_content: id, then c0 (text), c1 (kind), c2 (transcript_id), c3 (idx).
Status matching_ids(Conn& c, const std::string& expr, std::vector<int64_t>& ids) {
  auto st = c.prepare(
      "SELECT DISTINCT c.c2 FROM search s JOIN search_content c ON c.id = s.rowid WHERE search "
      "MATCH ?");
  if (!st.ok()) return st.error();
  BASE_TRY(st->bind(1, expr));
  return st->each([&] { ids.push_back(st->int64(0)); });
}

// The one walk over every row the full expression matches, each recorded
// under its transcript. With `restrict` false every matching row's
// transcript is a candidate (a single-term query, whose candidate set is
// exactly what this query meets).
Status collect_hits(Conn& c, const std::string& expr, IdSet& recs, bool restrict) {
  auto st = c.prepare(
      "SELECT c.c2, c.c1, c.c3, s.rowid, rank FROM search s JOIN search_content c ON c.id = "
      "s.rowid WHERE search MATCH ?");
  if (!st.ok()) return st.error();
  BASE_TRY(st->bind(1, expr));
  return st->each([&] {
    int64_t tid = st->int64(0);
    HitRecord* rec;
    if (restrict) {
      auto it = recs.find(tid);
      if (it == recs.end()) return;
      rec = &it->second;
    } else {
      rec = &recs[tid];
    }
    bool para = st->text_view(1) == "para";
    if (para) rec->matches.push_back(st->int64(2));
    rec->add(st->int64(3), para, sqlite3_column_double(st->get(), 4));
  });
}

template <class Ids>
std::string json_ids(const Ids& ids) {
  std::string s = "[";
  for (int64_t id : ids) {
    if (s.size() > 1) s += ',';
    s += std::to_string(id);
  }
  s += ']';
  return s;
}

// Live transcripts newest first, read from the index alone.
const char* const live_order_sql =
    "SELECT id FROM transcripts WHERE deleted_at IS NULL ORDER BY transcribed_at DESC, id DESC";

// FTS5's quotes of the listed matching rows (a bound JSON array of rowids),
// the matched words marked and cut ends shown as "…". Written "+rowid" so
// that FTS5 steps through its match once, computing quotes only for the
// listed rows, rather than seeking each listed row from the start of the
// match's lists.
const char* const snippet_rows_sql =
    "SELECT rowid, snippet(search, 0, char(2), char(3), '…', 12) FROM search WHERE search MATCH "
    "? AND +rowid IN (SELECT value FROM json_each(?))";

bool newer_first(const HitView& a, const HitView& b) {
  const auto& ta = a.entry.transcribed;
  const auto& tb = b.entry.transcribed;
  if (ta.has_value() != tb.has_value()) return ta.has_value();
  if (ta && tb && ta->instant != tb->instant) return ta->instant > tb->instant;
  return a.entry.id > b.entry.id;
}

// Up to this many candidates are looked up and sorted directly; beyond, the
// live transcripts' order index is walked once to rank them, so that only
// the kept hits' rows are read.
constexpr size_t direct_lookup = 400;

// The live candidates in the listing's order: the first `limit` (all when
// limit <= 0) as entries, and how many there are in all.
Result<std::vector<HitView>> order_hits(Conn& c, IdSet& recs, int64_t limit, int64_t& total) {
  std::vector<HitView> out;
  auto take = [&](LibraryEntry&& e) {
    HitView h;
    auto it = recs.find(e.id);
    if (it != recs.end()) {
      h.matches = std::move(it->second.matches);
      std::sort(h.matches.begin(), h.matches.end());
    }
    h.entry = std::move(e);
    out.push_back(std::move(h));
  };
  auto entries_of = [&](const std::vector<int64_t>& ids) {
    std::string json = json_ids(ids);
    return db::query_entries(c, db::entries_by_ids_sql, [&](Stmt& st) { return st.bind(1, json); });
  };
  if (limit <= 0 || recs.size() <= std::max<size_t>(direct_lookup, size_t(limit))) {
    std::vector<int64_t> cand;
    cand.reserve(recs.size());
    for (const auto& [id, rec] : recs) cand.push_back(id);
    auto entries = entries_of(cand);
    if (!entries.ok()) return entries.error();
    for (auto& e : *entries) take(std::move(e));
    std::sort(out.begin(), out.end(), newer_first);
    total = static_cast<int64_t>(out.size());
    if (limit > 0 && limit < total) out.resize(static_cast<size_t>(limit));
    return out;
  }
  std::vector<int64_t> kept;
  kept.reserve(static_cast<size_t>(limit));
  total = 0;
  {
    auto st = c.prepare(live_order_sql);
    if (!st.ok()) return st.error();
    BASE_TRY(st->each([&] {
      int64_t id = st->int64(0);
      if (!recs.count(id)) return;
      ++total;
      if (static_cast<int64_t>(kept.size()) < limit) kept.push_back(id);
    }));
  }
  auto entries = entries_of(kept);
  if (!entries.ok()) return entries.error();
  std::unordered_map<int64_t, size_t> at;
  for (size_t i = 0; i < kept.size(); ++i) at[kept[i]] = i;
  std::vector<std::optional<LibraryEntry>> slots(kept.size());
  for (auto& e : *entries) {
    auto it = at.find(e.id);
    if (it != at.end()) slots[it->second] = std::move(e);
  }
  for (auto& e : slots)
    if (e) take(std::move(*e));
  return out;
}

}  // namespace

Result<SearchResult> search_library(const Context& ctx, const Library& lib, std::string_view query, int64_t limit) {
  std::vector<TermView> terms = parse_query(query);
  if (terms.empty()) return SearchResult{};
  return db::with_connection<SearchResult>(ctx, lib, [&](Conn& c) -> Result<SearchResult> {
    std::vector<std::string> exprs;
    exprs.reserve(terms.size());
    for (const auto& t : terms) exprs.push_back(match_expression(t));

    IdSet recs;
    bool restrict = terms.size() > 1;
    if (restrict) {
      for (size_t i = 0; i < exprs.size(); ++i) {
        if (ctx.is_done()) return base::canceled_error();
        std::vector<int64_t> ids;
        BASE_TRY(matching_ids(c, exprs[i], ids));
        if (i == 0) {
          for (int64_t id : ids) recs.try_emplace(id);
        } else {
          IdSet next;
          for (int64_t id : ids)
            if (recs.count(id)) next.try_emplace(id);
          recs.swap(next);
        }
        if (recs.empty()) return SearchResult{};
      }
    } else if (ctx.is_done()) {
      return base::canceled_error();
    }

    std::string full;
    for (size_t i = 0; i < exprs.size(); ++i) {
      if (i) full += " OR ";
      full += exprs[i];
    }
    BASE_TRY(collect_hits(c, full, recs, restrict));
    if (recs.empty()) return SearchResult{};

    SearchResult out;
    auto hits = order_hits(c, recs, limit, out.total);
    if (!hits.ok()) return hits.error();
    out.hits = std::move(*hits);
    if (out.hits.empty()) return out;

    // Snippets for the kept hits' chosen rows only.
    if (ctx.is_done()) return base::canceled_error();
    std::vector<int64_t> rows;
    rows.reserve(out.hits.size());
    for (const auto& h : out.hits)
      if (auto row = recs[h.entry.id].quoted()) rows.push_back(*row);
    std::unordered_map<int64_t, std::string> snippets;
    auto st = c.prepare(snippet_rows_sql);
    if (!st.ok()) return st.error();
    BASE_TRY(st->bind_all(full, json_ids(rows)));
    BASE_TRY(st->each([&] {
      if (!st->is_null(1)) snippets[st->int64(0)] = st->text(1);
    }));
    for (auto& h : out.hits) {
      auto row = recs[h.entry.id].quoted();
      if (!row) continue;
      auto it = snippets.find(*row);
      if (it != snippets.end()) h.snippet = std::move(it->second);
    }
    return out;
  });
}

}  // namespace library
