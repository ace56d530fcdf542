#pragma once

// The interface preferences the Library page reads and writes: whether the
// list shows in a wide window, its width, grouping and the folded groups.
// The page reaches them only through this interface: the program's is the
// preferences store (prefs.json); tests may put plain values in its place.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class LibraryPrefs {
 public:
  virtual ~LibraryPrefs() = default;
  virtual bool list_open() const = 0;
  virtual void set_list_open(bool open) = 0;
  // Clamped to 260..520 px; NaN or infinite values read as 320.
  virtual double list_width() const = 0;
  virtual void set_list_width(double px) = 0;
  virtual bool group_library() const = 0;
  virtual void set_group_library(bool on) = 0;
  virtual std::vector<std::string> collapsed_groups() const = 0;
  virtual void set_collapsed_groups(std::vector<std::string> names) = 0;
};

inline constexpr double kListMinWidth = 260;
inline constexpr double kListMaxWidth = 520;
inline constexpr double kListDefaultWidth = 320;
double clamp_list_width(double px);

// The store in use (the application's preferences unless replaced).
LibraryPrefs& library_prefs();
// Null puts the application's preferences back.
void set_library_prefs(std::unique_ptr<LibraryPrefs> prefs);

// Plain values in memory.
class MemoryLibraryPrefs : public LibraryPrefs {
 public:
  bool list_open() const override { return list_open_; }
  void set_list_open(bool open) override { list_open_ = open; }
  double list_width() const override { return clamp_list_width(width_); }
  void set_list_width(double px) override { width_ = px; }
  bool group_library() const override { return group_; }
  void set_group_library(bool on) override { group_ = on; }
  std::vector<std::string> collapsed_groups() const override { return collapsed_; }
  void set_collapsed_groups(std::vector<std::string> names) override { collapsed_ = std::move(names); }

 private:
  bool list_open_ = true;
  double width_ = kListDefaultWidth;
  bool group_ = false;
  std::vector<std::string> collapsed_;
};

}  // namespace velmora
