// Full-text search over titles, channels, paragraphs and TLDRs.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "library/db.h"
#include "library/text.h"

namespace library {

using golike::Context;
using golike::Result;
using golike::Status;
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
    golike::DecodedChar d = golike::decode_char(query.substr(pos));
    size_t width = static_cast<size_t>(d.width);
    if (d.ch == U'"') {
      flush_term(buf, quoted, out);
      quoted = !quoted;
    } else if (golike::is_white_space(d.ch) && !quoted) {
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

// What the search keeps per candidate transcript: its matching rows in
// rowid order (the order FTS5 returns them in) and the positions of its
// matching paragraphs.
struct HitRecord {
  std::vector<std::pair<int64_t, bool>> rows;  // rowid, is a "para" row
  std::vector<int64_t> matches;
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
  GOLIKE_TRY(st->bind(1, expr));
  return st->each([&] {
    ids.push_back(st->int64(0));
  });
}

// FTS5's quote of a matching text row: the matched words marked, cut ends
// shown as "…".
#define VELMORA_SNIPPET "snippet(search, 0, char(2), char(3), '…', 12)"

// Ranks and snippets of matching rows, by rowid.
struct RowQuotes {
  std::unordered_map<int64_t, double> ranks;
  std::unordered_map<int64_t, std::string> snippets;

  // The current row's rank in column `col` and its snippet in the next
  // column, each unless NULL.
  void keep(const Stmt& st, int64_t rowid, int col) {
    if (!st.is_null(col)) ranks[rowid] = sqlite3_column_double(st.get(), col);
    if (!st.is_null(col + 1)) snippets[rowid] = st.text(col + 1);
  }
};

// Rows up to which the first walk also ranks and quotes every row: a small
// result then needs no second walk, and a large one wastes little.
constexpr int64_t first_walk_rows = 64;

// Every row the full expression matches, recorded under its transcript. With
// `restrict` false every matching row's transcript is a candidate (a
// single-term query, whose candidate set is exactly what this query meets).
// Ranks and snippets cost more than the row itself, so they are computed
// here only for the first rows; `complete` tells whether that covered all
// rows. Otherwise only the rows of the hits that survive the limit are
// ranked and quoted afterwards.
Status collect_hits(Conn& c, const std::string& expr, IdSet& recs, bool restrict,
                    RowQuotes& quotes, bool& complete) {
  auto st = c.prepare(
      "SELECT c.c2, c.c1, c.c3, s.rowid, CASE WHEN velmora_first_rows(s.rowid) THEN rank END, "
      "CASE WHEN velmora_first_rows(s.rowid) THEN " VELMORA_SNIPPET
      " END FROM search s JOIN search_content c ON c.id = s.rowid WHERE search MATCH ?");
  if (!st.ok()) return st.error();
  GOLIKE_TRY(st->bind(1, expr));
  c.set_row_budget(first_walk_rows);
  int64_t seen = 0;
  GOLIKE_TRY(st->each([&] {
    ++seen;
    int64_t tid = st->int64(0);
    HitRecord* rec;
    if (restrict) {
      auto it = recs.find(tid);
      if (it == recs.end()) return;
      rec = &it->second;
    } else {
      rec = &recs[tid];
    }
    int64_t rowid = st->int64(3);
    bool para = st->text_view(1) == "para";
    rec->rows.emplace_back(rowid, para);
    if (para) rec->matches.push_back(st->int64(2));
    quotes.keep(*st, rowid, 4);
  }));
  complete = seen <= first_walk_rows;
  return {};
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

// The listed matching rows (a bound JSON array of rowids) with a rank, a
// snippet or both (NULL where not wanted). The rowid test is written
// "+rowid" so that FTS5 walks its match once instead of once per listed row.
#define VELMORA_LISTED_ROWS \
  " FROM search WHERE search MATCH ? AND +rowid IN (SELECT value FROM json_each(?))"
const char* const rank_rows_sql = "SELECT rowid, rank, NULL" VELMORA_LISTED_ROWS;
const char* const snippet_rows_sql = "SELECT rowid, NULL, " VELMORA_SNIPPET VELMORA_LISTED_ROWS;
const char* const rank_and_snippet_rows_sql =
    "SELECT rowid, rank, " VELMORA_SNIPPET VELMORA_LISTED_ROWS;

// One walk of the match over the listed rows, keeping what `sql` gives.
Status quote_rows(Conn& c, const char* sql, const std::string& expr, const std::string& rowids,
                  RowQuotes& quotes) {
  auto st = c.prepare(sql);
  if (!st.ok()) return st.error();
  GOLIKE_TRY(st->bind_all(expr, rowids));
  return st->each([&] { quotes.keep(*st, st->int64(0), 1); });
}

// The row to quote: the best-ranked paragraph row, else the best row of any
// kind (FTS5's rank is lower for a better match; on equal rank the row read
// first stays).
std::optional<int64_t> best_row(const HitRecord& rec,
                                const std::unordered_map<int64_t, double>& ranks) {
  std::optional<int64_t> best, best_para;
  double best_rank = 0, best_para_rank = 0;
  for (const auto& [rowid, para] : rec.rows) {
    auto it = ranks.find(rowid);
    if (it == ranks.end()) continue;
    double r = it->second;
    if (!best || best_rank > r) {
      best = rowid;
      best_rank = r;
    }
    if (para && (!best_para || best_para_rank > r)) {
      best_para = rowid;
      best_para_rank = r;
    }
  }
  return best_para ? best_para : best;
}

bool newer_first(const HitView& a, const HitView& b) {
  const auto& ta = a.entry.transcribed;
  const auto& tb = b.entry.transcribed;
  if (ta.has_value() != tb.has_value()) return ta.has_value();
  if (ta && tb && ta->instant != tb->instant) return ta->instant > tb->instant;
  return a.entry.id > b.entry.id;
}

}  // namespace

Result<SearchResult> search_library(const Context& ctx, const Library& lib,
                                    std::string_view query, int64_t limit) {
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
        if (ctx.is_done()) return golike::canceled_error();
        std::vector<int64_t> ids;
        GOLIKE_TRY(matching_ids(c, exprs[i], ids));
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
      return golike::canceled_error();
    }

    std::string full;
    for (size_t i = 0; i < exprs.size(); ++i) {
      if (i) full += " OR ";
      full += exprs[i];
    }
    RowQuotes quotes;
    bool complete = false;
    GOLIKE_TRY(collect_hits(c, full, recs, restrict, quotes, complete));
    if (recs.empty()) return SearchResult{};

    std::vector<int64_t> cand;
    cand.reserve(recs.size());
    for (const auto& [id, rec] : recs) cand.push_back(id);
    std::string ids = json_ids(cand);
    auto entries = db::query_entries(c, db::entries_by_ids_sql,
                                     [&](Stmt& st) { return st.bind(1, ids); });
    if (!entries.ok()) return entries.error();

    SearchResult out;
    out.hits.reserve(entries->size());
    for (auto& e : *entries) {
      HitView h;
      auto it = recs.find(e.id);
      if (it != recs.end()) {
        h.matches = std::move(it->second.matches);
        std::sort(h.matches.begin(), h.matches.end());
      }
      h.entry = std::move(e);
      out.hits.push_back(std::move(h));
    }
    std::sort(out.hits.begin(), out.hits.end(), newer_first);
    out.total = static_cast<int64_t>(out.hits.size());
    if (limit > 0 && limit < out.total) out.hits.resize(static_cast<size_t>(limit));
    if (out.hits.empty()) return out;

    // Snippets for the kept hits only: rank their rows, pick each hit's row,
    // and quote the picked rows.
    if (ctx.is_done()) return golike::canceled_error();
    std::vector<int64_t> rows;
    for (const auto& h : out.hits)
      for (const auto& [rowid, para] : recs[h.entry.id].rows) rows.push_back(rowid);
    // A snippet costs a few times a rank; with few rows per hit, snippets of
    // every row in the ranking walk beat a second walk over the match.
    bool one_walk = complete || rows.size() <= 4 * out.hits.size();
    if (!complete)
      GOLIKE_TRY(quote_rows(c, one_walk ? rank_and_snippet_rows_sql : rank_rows_sql, full,
                            json_ids(rows), quotes));
    std::vector<std::optional<int64_t>> picked;
    picked.reserve(out.hits.size());
    std::vector<int64_t> quote;
    for (const auto& h : out.hits) {
      picked.push_back(best_row(recs[h.entry.id], quotes.ranks));
      if (picked.back()) quote.push_back(*picked.back());
    }
    if (!one_walk && !quote.empty()) {
      if (ctx.is_done()) return golike::canceled_error();
      GOLIKE_TRY(quote_rows(c, snippet_rows_sql, full, json_ids(quote), quotes));
    }
    for (size_t i = 0; i < out.hits.size(); ++i) {
      if (!picked[i]) continue;
      auto it = quotes.snippets.find(*picked[i]);
      if (it != quotes.snippets.end()) out.hits[i].snippet = it->second;
    }
    return out;
  });
}

}  // namespace library
