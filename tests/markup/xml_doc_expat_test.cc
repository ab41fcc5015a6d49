// Differential test against expat: for well-formed documents, the element names, the
// nesting, the attribute values and the text contents read through CXmlDoc's cursor
// equal what expat reads. Our reader works on GBK text, so each UTF-8 document is
// converted to GBK first (documents with characters outside GBK are skipped) and what we
// read is converted back to UTF-8 for the comparison.
//
// Documented differences are applied to expat's side, never ours: a leaf element's text
// leaves out runs of pure white space between markup (comments, CDATA, processing
// instructions); both sides get the line-end and attribute-value white-space rules of
// XML applied the same way, since we return values as written.
//
// Documents: a generated set (random but seeded), plus a fixed corpus of real-world
// kinds of documents in tests/markup/expat_corpus/.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "markup/xml_doc.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

constexpr int kGeneratedDocuments = 400;

// What expat reads, as a tree.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<Element>> children;
  std::vector<std::string> runs;  // text runs between markup; CDATA sections as "\x01" + raw
  std::string pending;
  bool sawMarkup = false;  // a comment, PI or CDATA section inside

  void FlushRun() {
    if (!pending.empty()) runs.push_back(std::move(pending));
    pending.clear();
  }
  // The text as CXmlDoc defines it for a leaf: the content as it is when it holds no
  // markup, else its runs with those that are white space only left out.
  std::string LeafText() const {
    std::string out;
    if (!sawMarkup) {
      for (const std::string& r : runs) out += r;
      return out;
    }
    for (const std::string& r : runs) {
      if (r[0] == '\x01') {
        out += r.substr(1);
      } else if (r.find_first_not_of(" \t\r\n") != std::string::npos) {
        out += r;
      }
    }
    return out;
  }
};

struct ExpatTree {
  std::unique_ptr<Element> root;
  std::vector<Element*> stack;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* t = static_cast<ExpatTree*>(data);
  auto e = std::make_unique<Element>();
  e->name = name;
  for (int i = 0; atts[i] != nullptr; i += 2) e->attributes.emplace_back(atts[i], atts[i + 1]);
  Element* raw = e.get();
  if (t->stack.empty()) {
    t->root = std::move(e);
  } else {
    t->stack.back()->FlushRun();
    t->stack.back()->children.push_back(std::move(e));
  }
  t->stack.push_back(raw);
}
void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* t = static_cast<ExpatTree*>(data);
  t->stack.back()->FlushRun();
  t->stack.pop_back();
  if (!t->stack.empty()) t->stack.back()->FlushRun();
}
void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* t = static_cast<ExpatTree*>(data);
  if (!t->stack.empty()) t->stack.back()->pending.append(s, static_cast<size_t>(len));
}
void XMLCALL OnMarkup(void* data) {  // comment, PI: a boundary between text runs
  auto* t = static_cast<ExpatTree*>(data);
  if (t->stack.empty()) return;
  t->stack.back()->FlushRun();
  t->stack.back()->sawMarkup = true;
}
void XMLCALL OnComment(void* data, const XML_Char*) {
  OnMarkup(data);
}
void XMLCALL OnPi(void* data, const XML_Char*, const XML_Char*) {
  OnMarkup(data);
}
void XMLCALL OnCDataStart(void* data) {
  auto* t = static_cast<ExpatTree*>(data);
  if (t->stack.empty()) return;
  t->stack.back()->FlushRun();
  t->stack.back()->sawMarkup = true;
  t->stack.back()->pending = "\x01";
}
void XMLCALL OnCDataEnd(void* data) {
  auto* t = static_cast<ExpatTree*>(data);
  if (t->stack.empty()) return;
  Element* e = t->stack.back();
  e->runs.push_back(std::move(e->pending));
  e->pending.clear();
}

// Parses `utf8` with expat; nullptr when expat refuses it.
std::unique_ptr<Element> ParseWithExpat(const std::string& utf8) {
  ExpatTree tree;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &tree);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  XML_SetCommentHandler(p, OnComment);
  XML_SetProcessingInstructionHandler(p, OnPi);
  XML_SetCdataSectionHandler(p, OnCDataStart, OnCDataEnd);
  const bool ok = XML_Parse(p, utf8.data(), static_cast<int>(utf8.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok ? std::move(tree.root) : nullptr;
}

// XML's line-end rule, and for attribute values its white-space rule, applied alike to
// both readers' values.
std::string NormalizeText(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
std::string NormalizeAttribute(std::string s) {
  s = NormalizeText(std::move(s));
  for (char& c : s) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return s;
}

// True when `utf8` survives the trip through GBK unchanged.
bool GbkSafe(const std::string& utf8) {
  return GbkToUtf8(Utf8ToGbk(utf8)) == utf8;
}

struct Stats {
  int elements = 0;
  int attributes = 0;
  int texts = 0;
  int skippedValues = 0;  // values holding characters without a GBK form
};

// Compares the element `expected` with the current element of `doc`; the cursor is back
// on the same element afterwards, with the child position at its last child.
void Compare(CXmlDoc& doc, const Element& expected, const std::string& where, Stats* stats) {
  ++stats->elements;
  const std::string path = where + "/" + expected.name;
  ASSERT_EQ(GbkToUtf8(doc.GetTagName()), expected.name) << path;
  for (const auto& [name, value] : expected.attributes) {
    if (!GbkSafe(value)) {
      ++stats->skippedValues;
      continue;
    }
    ++stats->attributes;
    EXPECT_EQ(NormalizeAttribute(GbkToUtf8(doc.GetAttribute(Utf8ToGbk(name)))),
              NormalizeAttribute(value))
        << path << " @" << name;
  }
  // The children's texts, through the child position.
  for (const auto& child : expected.children) {
    ASSERT_TRUE(doc.FindChild()) << path << " missing child " << child->name;
    const std::string text = child->children.empty() ? child->LeafText() : std::string();
    if (!GbkSafe(text)) {
      ++stats->skippedValues;
      continue;
    }
    ++stats->texts;
    EXPECT_EQ(NormalizeText(GbkToUtf8(doc.GetChildText())), NormalizeText(text))
        << path << "/" << child->name << " text";
  }
  ASSERT_FALSE(doc.FindChild()) << path << " has more children than expat reads";
  // Then each child in turn.
  ASSERT_TRUE(doc.EnterCurrent());
  doc.ResetCurrent();
  for (const auto& child : expected.children) {
    ASSERT_TRUE(doc.FindNext()) << path;
    Compare(doc, *child, path, stats);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ASSERT_FALSE(doc.FindNext()) << path;
  ASSERT_TRUE(doc.LeaveCurrent()) << path;
}

// Runs one UTF-8 document through both readers. Returns false when it was skipped.
bool Differential(const std::string& utf8, const std::string& label, Stats* stats) {
  const std::unique_ptr<Element> root = ParseWithExpat(utf8);
  if (root == nullptr) return false;
  if (!GbkSafe(root->name)) return false;
  CXmlDoc doc;
  EXPECT_TRUE(doc.SetText(Utf8ToGbk(utf8))) << label << ": " << doc.GetParseResult();
  doc.ResetAll();
  EXPECT_TRUE(doc.FindNext()) << label;
  Compare(doc, *root, label, stats);
  EXPECT_FALSE(doc.FindNext()) << label;
  return true;
}

// A random well-formed document: names with Chinese characters (some with trail bytes
// 0x5C and 0x7C in GBK), both quote kinds, entities, character references, '>' in
// values and text, comments, CDATA sections, processing instructions, white space.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(uint32_t seed) : rng_(seed) {}

  std::string Document() {
    std::string out;
    if (Chance(2)) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (Chance(3)) out += "<!-- leading comment -->\n";
    Element(out, 0);
    if (Chance(3)) out += "\n<?tail pi?>\n";
    return out;
  }

 private:
  bool Chance(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(rng_) == 0; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string Name() {
    // 乗 and 亅 end in the bytes 0x5C (backslash) and 0x7C (bar) in GBK.
    static const char* const kStarts[] = {"item", "url", "a",  "b",    "_x",  "ns:tag",
                                          "节目", "乗",  "亅", "Mode", "数据"};
    static const char* const kRest[] = {"", "", "1", "-x", ".y", "表", "乗", "_z"};
    return std::string(kStarts[Pick(11)]) + kRest[Pick(8)];
  }
  std::string Value(char quote) {
    static const char* const kPieces[] = {
        "v",        "1",    " ",  "a>b", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#65;",
        "&#x4E2D;", "中文", "亅", "\t",  "/",    "=",    "?",     "&#x9;",  "乗"};
    std::string v;
    for (int n = Pick(5); n > 0; --n) v += kPieces[Pick(19)];
    v += quote == '"' ? "'" : "\"";  // the other quote is plain inside
    return v;
  }
  std::string Text() {
    static const char* const kPieces[] = {"text",     " ",  "\n",   "a>b", "&amp;", "&lt;x&gt;",
                                          "&#20013;", "中", "表\\", "  ",  "&#x41;"};
    std::string t;
    for (int n = Pick(4); n > 0; --n) t += kPieces[Pick(11)];
    return t;
  }
  void Element(std::string& out, int depth) {
    const std::string name = Name();
    out += "<" + name;
    std::vector<std::string> used;
    for (int n = Pick(4); n > 0; --n) {
      std::string attr = Name();
      if (std::find(used.begin(), used.end(), attr) != used.end()) continue;
      used.push_back(attr);
      const char q = Chance(2) ? '"' : '\'';
      out += (Chance(4) ? "\n  " : " ") + attr + (Chance(5) ? " = " : "=") + q + Value(q) + q;
    }
    if (depth > 5 || Chance(4)) {
      out += Chance(2) ? "/>" : " />";
      return;
    }
    out += ">";
    const int kids = depth > 3 ? Pick(2) : Pick(5);
    if (kids == 0) {
      // A leaf: text, comments, CDATA, PIs.
      for (int n = Pick(4); n > 0; --n) {
        switch (Pick(5)) {
          case 0:
            out += "<!-- c > d -->";
            break;
          case 1:
            out += "<![CDATA[<raw> & " + Text() + "]]>";
            break;
          case 2:
            out += "<?pi x?>";
            break;
          default:
            out += Text();
            break;
        }
      }
    } else {
      for (int k = 0; k < kids; ++k) {
        if (Chance(2)) out += Chance(2) ? "\n  " : " ";
        if (Chance(6)) out += "<!-- between -->";
        Element(out, depth + 1);
      }
      if (Chance(2)) out += "\n";
    }
    out += "</" + name + (Chance(5) ? " >" : ">");
  }

  std::mt19937 rng_;
};

TEST(XmlDocVersusExpat, GeneratedDocuments) {
  DocumentGenerator gen(20240601);
  Stats stats;
  for (int i = 0; i < kGeneratedDocuments; ++i) {
    const std::string doc = gen.Document();
    ASSERT_TRUE(Differential(doc, "generated #" + std::to_string(i), &stats)) << doc;
    if (HasFailure()) {
      ADD_FAILURE() << "document:\n" << doc;
      return;
    }
  }
  RecordProperty("elements", stats.elements);
  std::printf("generated: %d elements, %d attributes, %d texts compared\n", stats.elements,
              stats.attributes, stats.texts);
  EXPECT_GT(stats.attributes, 1000);
  EXPECT_GT(stats.texts, 1000);
}

// Documents of the kinds found on a Linux system and in signage networks, kept in the
// repository so every machine compares the same ones. Every one must be read by both
// sides: a file that expat refuses or that holds a character outside GBK fails the test
// instead of being passed over, so the corpus never shrinks unnoticed.
TEST(XmlDocVersusExpat, RealWorldDocumentsReadAlike) {
  const std::filesystem::path dir =
      std::filesystem::path(TAVREL_SOURCE_DIR) / "tests/markup/expat_corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".xml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u) << dir;
  Stats stats;
  for (const auto& file : files) {
    std::string bytes = test::ReadFile(file.string());
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);  // byte-order mark
    EXPECT_TRUE(Differential(bytes, file.filename().string(), &stats))
        << file.filename() << ": refused by expat or not expressible in GBK";
    if (HasFailure()) return;
  }
  std::printf("corpus: %zu files, %d elements, %d attributes, %d texts\n", files.size(),
              stats.elements, stats.attributes, stats.texts);
}

}  // namespace
}  // namespace tavrel
