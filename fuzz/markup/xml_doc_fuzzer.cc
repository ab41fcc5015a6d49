// libFuzzer target for the markup parser: each input is a document text for CXmlDoc.
// SetText, then the walk of xml_doc_walk.h over every element, attribute and text.
// Seeds and minimised crashes: fuzz/corpus/markup/ (replayed by tests/markup).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/markup/xml_doc_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrel::fuzz::WalkDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
