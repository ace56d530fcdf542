// Topic groups and TLDR storage.
#include <algorithm>

#include "library/db.h"
#include "library/text.h"

namespace library {

using base::Context;
using base::Result;
using base::Status;
using db::Conn;
using db::Stmt;

namespace {

// Counted in characters, not bytes. It serves both as the point where gathering paragraphs stops
// and as the length of the final cut.
constexpr size_t about_chars = 300;

}  // namespace

// Gives the categories in use by live rows, sorted without regard to case. The lower-cased text is
// the first sort key and the original spelling breaks ties: "music", "art", "Art" come out as
// "Art", "art", "music".
Result<std::vector<std::string>> list_categories(const Context& ctx, const Library& lib) {
  auto r = db::with_connection<std::vector<std::string>>(ctx, lib, [&](Conn& c) -> Result<std::vector<std::string>> {
    auto st = c.prepare("SELECT DISTINCT category FROM transcripts WHERE deleted_at IS NULL AND category <> ''");
    if (!st.ok()) return st.error();
    std::vector<std::string> out;
    BASE_TRY(st->each([&] { out.push_back(st->text(0)); }));
    return out;
  });
  if (!r.ok()) return r;
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(r->size());
  // std::move is only a cast here. The string is taken when the pair is built, after to_lower()
  // has read it, so the order in which the arguments are evaluated does not matter.
  for (auto& s : *r) keyed.emplace_back(base::to_lower(s), std::move(s));
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [k, s] : keyed) out.push_back(std::move(s));
  return out;
}

// Gives each live row a short text to be sorted by: its TLDR, or its opening paragraphs when the
// TLDR is blank. Without `all`, only rows that have no category yet are listed.
Result<std::vector<CategorizeItem>> categorize_items(const Context& ctx, const Library& lib, bool all) {
  const char* sql =
      all ? "SELECT id, title, channel, tldr FROM transcripts WHERE deleted_at IS NULL  ORDER BY id"
          : "SELECT id, title, channel, tldr FROM transcripts WHERE deleted_at IS NULL AND category = '' ORDER BY id";
  return db::with_connection<std::vector<CategorizeItem>>(
      ctx, lib, [&](Conn& c) -> Result<std::vector<CategorizeItem>> {
        std::vector<CategorizeItem> items;
        {
          auto st = c.prepare(sql);
          if (!st.ok()) return st.error();
          BASE_TRY(st->each([&] {
            items.push_back(CategorizeItem{st->int64(0), st->text(1), st->text(2), st->text(3)});
          }));
        }
        // One statement serves all items, reset and bound again for each. The limit of 20 bounds
        // the reading when paragraphs are very short or empty.
        auto paras = c.prepare("SELECT text FROM paragraphs WHERE transcript_id=? ORDER BY idx LIMIT 20");
        if (!paras.ok()) return paras.error();
        for (auto& item : items) {
          if (!base::trim_space(item.text).empty()) continue;
          std::string buf;
          // SQLite refuses to bind values on a statement that is part-way through its rows, so the
          // reset has to come before the bind.
          paras->reset();
          BASE_TRY(paras->bind(1, item.id));
          for (;;) {
            auto row = paras->step();
            if (!row.ok()) return row.error();
            if (!*row) break;
            if (!buf.empty()) buf += ' ';
            // The view points into SQLite's memory for the current row and ends with the next step
            // or reset, so its text is added to buf right away.
            buf += text::normalize_space(paras->text_view(0));
            // With paragraphs of 120 characters the count runs 120, 241, 362 (joining spaces
            // included), so reading stops after the third and the cut below leaves 300 characters
            // and an ellipsis.
            if (base::char_count(buf) >= about_chars) break;
          }
          paras->reset();
          item.text = std::move(buf);
        }
        for (auto& item : items) {
          item.text = text::normalize_space(item.text);
          // A text of exactly 300 characters stays whole; one of 301 becomes its first 300 plus
          // the ellipsis. The cut part is copied to a new string before item.text is replaced.
          if (base::char_count(item.text) > about_chars)
            item.text = std::string(text::first_chars(item.text, about_chars)) + "\u2026";
        }
        return items;
      });
}

// Applies all assignments in one transaction, so an error at any pair undoes the earlier ones too.
// The result counts rows that really changed: a missing or deleted id, or a category already in
// place, adds 0.
Result<int64_t> set_categories(const Context& ctx, const Library& lib, const std::vector<CategoryAssignment>& pairs) {
  return db::with_connection<int64_t>(ctx, lib, [&](Conn& c) {
    return db::in_transaction<int64_t>(ctx, c, [&](Conn& c2) -> Result<int64_t> {
      auto st = c2.prepare("UPDATE transcripts SET category=? WHERE id=? AND deleted_at IS NULL AND category <> ?");
      if (!st.ok()) return st.error();
      int64_t total = 0;
      for (const auto& p : pairs) {
        st->reset();
        // The category is bound twice: once as the new value, once for the comparison that skips
        // rows already holding it.
        BASE_TRY(st->bind_all(p.category, p.id, p.category));
        auto n = st->exec();
        if (!n.ok()) return n.error();
        total += *n;
      }
      return total;
    });
  });
}

// Stores the TLDR with its model and time and brings the search rows into line in the same
// transaction, so a search cannot find text that the entry no longer has. An empty tldr clears the
// stored one and leaves no search row.
Status set_tldr(const Context& ctx, const Library& lib, int64_t id, std::string_view tldr, std::string_view tldr_model,
                Instant at) {
  std::string at_text = format_stored_time(std::optional<Instant>(at));
  auto r = db::with_connection<bool>(ctx, lib, [&](Conn& c) {
    return db::in_transaction<bool>(ctx, c, [&](Conn& c2) -> Result<bool> {
      // The text table gets a "tldr" row only for a non-empty TLDR; with
      // none stored before, there is no row to delete.
      bool had_tldr = true;
      {
        // Has to run before the update, which overwrites the old value that decides whether a
        // search row exists.
        auto st = c2.prepare("SELECT tldr <> '' FROM transcripts WHERE id=? AND deleted_at IS NULL");
        if (!st.ok()) return st.error();
        BASE_TRY(st->bind(1, id));
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) return not_found_error();
        had_tldr = st->int64(0) != 0;
      }
      {
        auto st =
            c2.prepare("UPDATE transcripts SET tldr=?, tldr_model=?, tldr_at=? WHERE id=? AND deleted_at IS NULL");
        if (!st.ok()) return st.error();
        BASE_TRY(st->bind_all(tldr, tldr_model, at_text, id));
        auto n = st->exec();
        if (!n.ok()) return n.error();
        // SQLite counts a matched row as changed even when the new values equal the old, so 0 can
        // only mean that no live row has this id.
        if (*n == 0) return not_found_error();
      }
      if (had_tldr) {
        BASE_TRY(
            db::delete_search_rows(c2, db::search_rows_of_kind_sql, [&](Stmt& st) { return st.bind_all(id, "tldr"); }));
      }
      if (!tldr.empty()) BASE_TRY(db::add_search_row(c2, id, "tldr", std::nullopt, tldr));
      return true;
    });
  });
  if (!r.ok()) return r.error();
  return {};
}

}  // namespace library
