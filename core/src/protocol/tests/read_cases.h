// Table-driven reader tests: JSON text in, the record or the exact error
// text out.
#pragma once

// Tables build expected records with designated initializers that name
// only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/json.h"
#include "protocol/records.h"
#include "protocol/records_json.h"

namespace velmora_test {

template <class T>
struct ReadCase {
  std::string json;
  std::optional<T> want;   // the record read, or
  std::string error = {};  // the exact error text
};

inline velmora::Json json_of(const std::string& text) {
  auto v = velmora::parse_json(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error());
  return v.ok() ? *v : velmora::Json();
}

template <class T>
void expect_reads(const std::vector<ReadCase<T>>& cases,
                  velmora::Result<T> (*read)(const velmora::Json&) = &velmora::read_as<T>) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = read(json_of(c.json));
    if (c.want) {
      ASSERT_TRUE(r.ok()) << r.error();
      if constexpr (requires { velmora::write_json(*r); }) {
        EXPECT_TRUE(*r == *c.want) << "read as " << velmora::dump_json(velmora::write_json(*r));
      } else {
        EXPECT_TRUE(*r == *c.want);
      }
    } else {
      ASSERT_FALSE(r.ok()) << "unexpectedly read";
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace velmora_test
