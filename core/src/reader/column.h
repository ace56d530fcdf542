#pragma once

namespace velmora {

// Where the reader's text sits in a body of a given width: a column of at
// most 700 px of text, centred, with the timecode gutter on its left.
struct ReaderColumn {
  double gutter = 0;  // 76 px with timecodes, else 0
  double col_x = 0;   // left edge of the column (timecodes start here)
  double text_x = 0;  // left edge of the text
  double text_w = 0;  // width of the text
};

// `pad` is the row's padding on each side (1.5 rem). The column mirrors the
// gutter on its right so the text stays centred; when the body is too
// narrow for that, the right-hand gutter gives way before the text does.
ReaderColumn reader_column(double body_width, double pad, bool timecodes);

}  // namespace velmora
