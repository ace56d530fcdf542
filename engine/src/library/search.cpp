// Full-text search over titles, channels, paragraphs and TLDRs.
#include <algorithm>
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
    size_t at = pos;
    char32_t c = text::next_char(query, pos);
    if (c == U'"') {
      flush_term(buf, quoted, out);
      quoted = !quoted;
    } else if (text::is_space(c) && !quoted) {
      flush_term(buf, false, out);
    } else {
      buf.append(query.substr(at, pos - at));
    }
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
    e += ch;
  }
  e += '"';
  if (!t.exact) e += '*';
  return e;
}

struct HitRecord {
  int64_t best_rowid = 0;
  double best_rank = 0;
  bool has_best = false;
  int64_t best_para_rowid = 0;
  double best_para_rank = 0;
  bool has_best_para = false;
  std::vector<int64_t> matches;
};

using IdSet = std::unordered_map<int64_t, HitRecord>;

Status matching_ids(Conn& c, const std::string& expr, std::vector<int64_t>& ids) {
  auto st = c.prepare("SELECT DISTINCT transcript_id FROM search WHERE search MATCH ?");
  if (!st.ok()) return st.error();
  GOLIKE_TRY(st->bind(1, expr));
  for (;;) {
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    ids.push_back(st->int64(0));
  }
  return {};
}

// Records, per candidate transcript, its best row, its best paragraph row
// and the positions of its matching paragraphs. With `restrict` false every
// matching row's transcript is a candidate (a single-term query, whose
// candidate set is exactly the transcripts this query meets).
Status collect_hits(Conn& c, const std::string& expr, IdSet& recs, bool restrict) {
  auto st = c.prepare("SELECT transcript_id, kind, idx, rowid, rank FROM search WHERE search MATCH ?");
  if (!st.ok()) return st.error();
  GOLIKE_TRY(st->bind(1, expr));
  for (;;) {
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    int64_t tid = st->int64(0);
    HitRecord* rec;
    if (restrict) {
      auto it = recs.find(tid);
      if (it == recs.end()) continue;
      rec = &it->second;
    } else {
      rec = &recs[tid];
    }
    int64_t rowid = st->int64(3);
    double rank = sqlite3_column_double(st->get(), 4);
    if (!rec->has_best || rec->best_rank > rank) {
      rec->has_best = true;
      rec->best_rank = rank;
      rec->best_rowid = rowid;
    }
    if (st->text_view(1) == "para") {
      rec->matches.push_back(st->int64(2));
      if (!rec->has_best_para || rec->best_para_rank > rank) {
        rec->has_best_para = true;
        rec->best_para_rank = rank;
        rec->best_para_rowid = rowid;
      }
    }
  }
  return {};
}

std::string id_list_json(const IdSet& recs) {
  std::string s = "[";
  for (const auto& [id, rec] : recs) {
    if (s.size() > 1) s += ',';
    s += std::to_string(id);
  }
  s += ']';
  return s;
}

Result<std::string> make_snippet(Conn& c, const std::string& expr, int64_t rowid) {
  auto st = c.prepare(
      "SELECT snippet(search, 0, char(2), char(3), '…', 12) FROM search WHERE search MATCH ? AND "
      "rowid = ?");
  if (!st.ok()) return st.error();
  GOLIKE_TRY(st->bind_all(expr, rowid));
  auto row = st->step();
  if (!row.ok()) return row.error();
  if (!*row || st->is_null(0)) return std::string();
  return st->text(0);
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
    GOLIKE_TRY(collect_hits(c, full, recs, restrict));
    if (recs.empty()) return SearchResult{};

    std::string ids = id_list_json(recs);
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

    for (auto& h : out.hits) {
      if (ctx.is_done()) return golike::canceled_error();
      const HitRecord& rec = recs[h.entry.id];
      int64_t rowid = rec.has_best_para ? rec.best_para_rowid : rec.best_rowid;
      if (!rec.has_best_para && !rec.has_best) continue;
      auto snip = make_snippet(c, full, rowid);
      if (!snip.ok()) return snip.error();
      h.snippet = std::move(*snip);
    }
    return out;
  });
}

// db::entries_by_ids_sql lives with the other entry statements.

}  // namespace library
