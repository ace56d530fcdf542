// The find bar's document: the shown document's text marked with a find
// query, built on every key. It is the same document that
// document_with_query builds, made without folding every word into a new
// string: ASCII text is matched in place, other text the general way.
#pragma once

#include <string_view>

#include "reader/document.h"

namespace velmora::readerview {

// Each word of the query is a prefix term, as document_with_query reads it.
// The TLDR blocks are those of `doc`, the paragraphs those of its transcript.
DocumentHandle find_document(const ReaderDocument& doc, std::string_view query);

}  // namespace velmora::readerview
