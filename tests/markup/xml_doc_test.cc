// CXmlDoc: parse results, the cursor, attributes and texts, double-byte names, file
// loading, and the limits of the element table.
#include "markup/xml_doc.h"

#include <gtest/gtest.h>

#include <vector>

#include "fuzz/markup/xml_doc_walk.h"
#include "markup/xml_scan.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// The names of the current element's children, read through the cursor; the cursor is
// back on the same element afterwards.
std::vector<std::string> ChildNames(CXmlDoc& doc) {
  std::vector<std::string> names;
  doc.EnterCurrent();
  doc.ResetCurrent();
  while (doc.FindNext()) names.push_back(doc.GetTagName());
  doc.LeaveCurrent();
  return names;
}

TEST(XmlDoc, ParseResults) {
  struct Case {
    std::string text;
    bool valid;
    std::string result;
  } cases[] = {
      {"", false, "Empty document"},
      {" \t\r\n", false, "No root element"},
      {"just text", false, "No root element"},
      {"<a/>", true, ""},
      {"<?xml version=\"1.0\"?>\r\n<!-- c --><!DOCTYPE a><a>x</a>\r\ntail<!--d-->", true, ""},
      {"<a/><b/>", false, "Root element has sibling"},
      {"<a><b></a>", false, "End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
      {"<r><a><b><c></r>", false,
       "End tag 'r' at offset 13 does not match start tag 'c' at offset 9"},
      {"<a></b></a>", false, "No start tag for end tag 'b' at offset 3"},
      {"</a><a/>", false, "No start tag for end tag 'a' at offset 0"},
      {"<a>", false, "Element 'a' at offset 0 not ended"},
      {"<r><a>", false, "Root element has sibling"},  // a moves up beside r
      {"<a><1></a>", false, "Incorrect tag name character at offset 3"},
      {"<a></a><!x>", false, "Incorrect ! tag at offset 7"},
      {"<a><![CDATA[x</a>", false, "CDATA Section at offset 3 unterminated"},
      {"<1>", false, "No root element"},  // replaces the error message
      {"<a></b></c></a>", false, "No start tag for end tag 'b' at offset 3"},  // first only
      {"<item[1]></item>", true, ""},  // the start tag's name is the pattern
      {"<item></item[1]>", false, "No start tag for end tag 'item[1]' at offset 6"},
      {"<ab></a>", false, "No start tag for end tag 'a' at offset 4"},
      {std::string("<a>\0<b/>", 8), false, "Element 'a' at offset 0 not ended"},  // NUL ends
  };
  for (const Case& c : cases) {
    CXmlDoc doc;
    EXPECT_EQ(doc.SetText(c.text), c.valid) << c.text;
    EXPECT_EQ(doc.IsValid(), c.valid) << c.text;
    EXPECT_EQ(doc.GetParseResult(), c.result) << c.text;
  }
}

TEST(XmlDoc, ConstructedEmpty) {
  CXmlDoc doc;
  EXPECT_EQ(doc.GetParseResult(), "Empty document");
  EXPECT_FALSE(doc.IsValid());
  EXPECT_FALSE(doc.FindNext());
  EXPECT_FALSE(doc.FindChild());
  EXPECT_FALSE(doc.SetText(static_cast<const char*>(nullptr)));
  EXPECT_EQ(doc.GetParseResult(), "Empty document");
}

TEST(XmlDoc, InvalidDocumentsStayNavigable) {
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText("<a/><b x='1'/>"));
  EXPECT_TRUE(doc.FindNext("b"));
  EXPECT_EQ(doc.GetAttribute("x"), "1");

  // Elements closed over lose their children to the element that stays open.
  EXPECT_FALSE(doc.SetText("<r><a><b/><c><d/></r>"));
  ASSERT_TRUE(doc.FindNext());
  EXPECT_EQ(ChildNames(doc), (std::vector<std::string>{"a", "b", "c", "d"}));
  doc.ResetCurrent();
  ASSERT_TRUE(doc.FindChild("a"));
  const markup::ElementEntry& a = doc.Table()[doc.ChildPosition()];
  EXPECT_NE(a.flagsAndLevel & markup::kEntryNotEnded, 0u);
  EXPECT_EQ(a.length, 3u);  // the start tag alone
  EXPECT_EQ(a.EndTagLength(), 0u);
  const markup::ElementEntry& r = doc.Table()[doc.CurrentPosition()];
  EXPECT_EQ(r.length, doc.Text().size());
  EXPECT_EQ(r.EndTagLength(), 4u);
  fuzz::WalkDocument(doc.Text());  // the table's links check out
}

TEST(XmlDoc, EntryLayout) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<r>\n <a k='v'>t</a >\n <b/>\n</r>"));
  const markup::CNodeTable& t = doc.Table();
  ASSERT_EQ(doc.EntriesInUse(), 4u);
  EXPECT_EQ(t[0].firstChild, 1u);
  EXPECT_EQ(t[0].length, doc.Text().size());
  // r
  EXPECT_EQ(t[1].start, 0u);
  EXPECT_EQ(t[1].StartTagLength(), 3u);
  EXPECT_EQ(t[1].EndTagLength(), 4u);
  EXPECT_EQ(t[1].Level(), 0u);
  EXPECT_EQ(t[1].firstChild, 2u);
  // a: first child of r; its previous-sibling word holds the last child
  EXPECT_EQ(t[2].start, 5u);
  EXPECT_EQ(t[2].StartTagLength(), 9u);
  EXPECT_EQ(t[2].EndTagLength(), 5u);
  EXPECT_EQ(t[2].length, 15u);
  EXPECT_EQ(t[2].Level(), 1u);
  EXPECT_EQ(t[2].flagsAndLevel & markup::kEntryFirstChild, markup::kEntryFirstChild);
  EXPECT_EQ(t[2].prevSibling, 3u);
  EXPECT_EQ(t[2].nextSibling, 3u);
  // b: empty-element tag
  EXPECT_EQ(t[3].length, 4u);
  EXPECT_EQ(t[3].EndTagLength(), 0u);
  EXPECT_EQ(t[3].prevSibling, 2u);
  EXPECT_EQ(t[3].parent, 1u);
  EXPECT_EQ(t[3].flagsAndLevel & markup::kEntryFirstChild, 0u);
}

TEST(XmlDoc, CursorOperations) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<r><x>1</x><y><z/></y><x>2</x><item>i</item><it>j</it></r>"));
  EXPECT_FALSE(doc.EnterCurrent());  // no current element
  EXPECT_FALSE(doc.LeaveCurrent());  // at the document level

  // FindChild with a name that occurs twice: the first, then the second.
  ASSERT_TRUE(doc.FindChild("x"));
  EXPECT_EQ(doc.GetChildText(), "1");
  ASSERT_TRUE(doc.FindChild("x"));
  EXPECT_EQ(doc.GetChildText(), "2");
  const uint32_t second = doc.ChildPosition();
  EXPECT_FALSE(doc.FindChild("x"));
  EXPECT_EQ(doc.ChildPosition(), second);  // a failed search moves nothing
  EXPECT_EQ(doc.GetChildText(), "2");

  doc.ResetCurrent();
  ASSERT_TRUE(doc.FindChild("it"));
  EXPECT_EQ(doc.GetChildText(), "j");  // not item
  doc.ResetCurrent();
  ASSERT_TRUE(doc.FindChild("item[1]"));
  EXPECT_EQ(doc.GetChildText(), "i");

  // Enter and leave.
  doc.ResetCurrent();
  ASSERT_TRUE(doc.FindChild("y"));
  const uint32_t root = doc.CurrentPosition();
  ASSERT_TRUE(doc.EnterCurrent());  // current = y
  EXPECT_EQ(doc.ParentPosition(), root);
  EXPECT_EQ(doc.GetTagName(), "y");
  EXPECT_EQ(doc.GetChildText(), "");  // no child position
  ASSERT_TRUE(doc.FindChild("z"));
  ASSERT_TRUE(doc.EnterCurrent());  // current = z, the child found
  EXPECT_EQ(doc.GetTagName(), "z");
  ASSERT_TRUE(doc.EnterCurrent());  // inside z, which has no child: no current element
  EXPECT_EQ(doc.CurrentPosition(), 0u);
  EXPECT_FALSE(doc.FindNext());
  EXPECT_FALSE(doc.FindChild());
  ASSERT_TRUE(doc.LeaveCurrent());
  EXPECT_EQ(doc.GetTagName(), "z");
  ASSERT_TRUE(doc.LeaveCurrent());
  EXPECT_EQ(doc.GetTagName(), "y");
  ASSERT_TRUE(doc.LeaveCurrent());
  EXPECT_EQ(doc.GetTagName(), "r");
  EXPECT_EQ(doc.ParentPosition(), 0u);
  EXPECT_FALSE(doc.LeaveCurrent());

  // FindNext fails without moving anything.
  doc.ResetAll();
  ASSERT_TRUE(doc.FindNext("r"));
  EXPECT_FALSE(doc.FindNext("r"));
  EXPECT_EQ(doc.CurrentPosition(), root);
  doc.ResetAll();
  EXPECT_FALSE(doc.FindNext("x"));  // only the root lies at the document level
  EXPECT_EQ(doc.CurrentPosition(), 0u);
}

TEST(XmlDoc, Attributes) {
  struct Case {
    std::string tag;
    std::string name;
    std::string value;
  } cases[] = {
      {"<item url=\"a>b\"/>", "url", "a>b"},
      {"<x flag/>", "flag", "flag"},  // a name without a value stands for itself (and
                                      // the '/' after a name does not end the element)
      {"<x flag other='1'/>", "flag", "flag"},
      {"<x a='1' b=\"2\" c=3>", "c", "3"},
      {"<x a = '1' />", "a", "1"},
      {"<a b=c/>", "b", "c/"},
      {"<x a='&lt;&#65;&amp;amp;'/>", "a", "<A&amp;"},
      {"<x a=\"it's\" b='say \"hi\"'/>", "a", "it's"},
      {"<x a=\"it's\" b='say \"hi\"'/>", "b", "say \"hi\""},
      {"<x a='1' a='2'/>", "a", "1"},  // the first one
      {"<x y='a' a='b'/>", "a", "b"},
      {"<x a=y y=z/>", "y", "z/"},  // an unquoted value is never a name; it runs
                                    // to white space or '>'
      {"<x aa='1' a='2'/>", "a", "2"},
      {"<x a='1'/>", "a[2]", "1"},  // the name rule
      {"<x a='1'/>", "x", ""},      // the tag name is not an attribute
      {"<x a='1'/>", "b", ""},
      {"<x a=>", "a", ""},
      {"<x\ta\r\n=\n'v'>", "a", "v"},
      {"<x a=\"\x81\"\"/>", "a", "\x81\""},  // the quote after a lead byte is its trail byte
      {"<x \xD6\xD0='\xCE\xC4'/>", "\xD6\xD0", "\xCE\xC4"},
      {"<x a='1'b='2'/>", "b", "2"},  // no white space needed after a quoted value
      {"<x a='1' b/>", "b", "b"},
      {"<x a='1' 'q' b='2'/>", "b", "2"},  // a quoted token where a name belongs
      {"<x a='>' = b='2'/>", "b", ""},     // after a lone '=', b='2'/ is a value
      {"<x a='1' ? b='2'>", "b", ""},      // '?' ends the attributes
  };
  for (const Case& c : cases) {
    CXmlDoc doc;
    doc.SetText(c.tag + (c.tag.ends_with("/>") ? "" : "</x>"));
    ASSERT_TRUE(doc.FindNext()) << c.tag;
    EXPECT_EQ(doc.GetAttribute(c.name), c.value) << c.tag << " " << c.name;
  }
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<x a='1'/>"));
  EXPECT_EQ(doc.GetAttribute("a"), "");  // no current element
  ASSERT_TRUE(doc.FindNext());
  EXPECT_EQ(doc.GetAttribute(""), "");
}

// A start tag ends at the first '>' outside quotes, where a double quote toggles unless
// inside single ones (and the reverse) and a lead byte takes the next byte with it; the
// name, read byte by byte, does not count. Tags of random quotes, '>' and double-byte
// characters, long enough to span many 16-byte blocks of the scan and ending anywhere in
// one, with names that hold quotes and lead bytes or not, against that rule read one byte
// after another.
TEST(XmlDoc, StartTagsEndAtTheFirstCloseOutsideQuotes) {
  const auto reference = [](const std::string& t, size_t from) -> size_t {
    char quote = 0;
    for (size_t i = from; i < t.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(t[i]);
      if (c >= 0x81 && c <= 0xFE) {
        ++i;
        continue;
      }
      if (c == '>' && quote == 0) return i;
      if ((c == '"' || c == '\'') && (quote == 0 || quote == c)) quote = quote == 0 ? c : 0;
    }
    return std::string::npos;
  };
  const std::string alphabet[] = {"a", " ", "=", "\"", "'", ">", "\xB1", "\xB1|", "\x81\"", "/"};
  const std::string names[] = {"x", "a\"b", "a'", "\xB1", "x\x81", "\x81\""};
  const std::string filler(61, 'a');
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string& name = names[next(std::size(names))];
    std::string tag = "<" + name + " ";
    const uint32_t pieces = next(60);
    for (uint32_t k = 0; k < pieces; ++k) {
      // Runs of plain bytes make whole blocks without a stop.
      tag += next(8) == 0 ? filler : alphabet[next(std::size(alphabet))];
    }
    tag += next(2) == 0 ? "'>\">" : "\"'>";
    const size_t close = reference(tag, 1 + name.size());
    if (close == std::string::npos) continue;
    // The tag is followed by an end tag, or ends the text (the scan's last bytes).
    for (const char* after : {"</x>", ""}) {
      CXmlDoc doc;
      doc.SetText(tag + after);
      ASSERT_TRUE(doc.FindNext()) << tag;
      ASSERT_EQ(doc.GetStartTag().size(), close + 1) << tag;
    }
    ++checked;
  }
  EXPECT_GT(checked, 2000);
}

TEST(XmlDoc, ChildTexts) {
  struct Case {
    std::string content;
    std::string text;
  } cases[] = {
      {"<s> 12 </s>", " 12 "},
      {"<s>1<!--c-->2</s>", "12"},
      {"<s><![CDATA[<x>]]></s>", "<x>"},
      {"<s><![CDATA[&amp;]]>&amp;</s>", "&amp;&"},  // CDATA stays raw
      {"<s> <!--c--> x <?p?> </s>", " x "},         // white-space-only runs are left out
      {"<s>a>b</s>", "a>b"},
      {"<s>&#x41;&lt;</s>", "A<"},
      {"<s></s>", ""},
      {"<s/>", ""},
      {"<s>x<t/>y</s>", ""},  // an element with children has no text
      {"<s>\xD6\xD0\xCE\xC4</s>", "\xD6\xD0\xCE\xC4"},
  };
  for (const Case& c : cases) {
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetText("<r>" + c.content + "</r>")) << c.content;
    ASSERT_TRUE(doc.FindChild()) << c.content;
    EXPECT_EQ(doc.GetChildText(), c.text) << c.content;
  }
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText("<r><s>never ended<t/></r>"));
  ASSERT_TRUE(doc.FindChild("s"));
  EXPECT_EQ(doc.GetChildText(), "");
}

TEST(XmlDoc, DoubleByteNamesAreReadWhole) {
  // Trail bytes 0x5C ('\') and 0x7C ('|') inside element names and values.
  const std::string name5c = "\x95\x5C\xB1\xED";  // two characters, the first with trail '\'
  const std::string name7c = "\xB1\x7C";
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<r><" + name5c + " v='\xB1\x7C'>one</" + name5c + "><" + name7c +
                          ">two</" + name7c + "></r>"))
      << doc.GetParseResult();
  ASSERT_TRUE(doc.FindChild(name5c));
  EXPECT_EQ(doc.GetChildText(), "one");
  EXPECT_FALSE(doc.FindChild("\x95"));  // a lead byte alone is no name
  doc.ResetCurrent();
  ASSERT_TRUE(doc.FindChild(name7c));
  EXPECT_EQ(doc.GetChildText(), "two");
  doc.ResetCurrent();
  ASSERT_TRUE(doc.FindChild());
  ASSERT_TRUE(doc.EnterCurrent());
  EXPECT_EQ(doc.GetTagName(), name5c);
  EXPECT_EQ(doc.GetAttribute("v"), "\xB1\x7C");
}

// FindNext with a name visits, in order, the children whose tag names (as GetTagName reads
// them) match it by the name rule: names that share a head with the pattern, go on after
// it, end in a lead byte or in the pattern's own delimiters.
TEST(XmlDoc, SearchesFollowTheNameRule) {
  const std::string children =
      "<item/><items/><it/><item url='1'/><item[1]/><item[1/><itemx/><Item/><item\tb='2'>"
      "</item><a=b/><item\x81/><\xD6\xD0/><\xD6\xD0x/><\xD6\x81/><item]/>";
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<r>" + children + "</r>")) << doc.GetParseResult();
  // The children FindNext(name) visits; with `byTagName`, every child is visited and kept
  // when its tag name matches.
  const auto visit = [&doc](const std::string& name, bool byTagName) {
    doc.ResetAll();
    doc.FindNext();
    doc.EnterCurrent();
    std::vector<uint32_t> found;
    while (doc.FindNext(byTagName ? "" : name)) {
      if (!byTagName || markup::NameMatches(doc.GetTagName(), name)) {
        found.push_back(doc.CurrentPosition());
      }
    }
    return found;
  };
  ASSERT_EQ(visit("", false).size(), 15u);
  const std::string patterns[] = {"item", "item[1]",  "item[2]",  "item]",    "items",
                                  "it",   "i",        "item x",   "item/",    "[1]",
                                  "Item", "a",        "a=b",      "a=c",      "\xD6\xD0",
                                  "\xD6", "\xD6\x81", "item\x81", "item\x81/"};
  for (const std::string& pattern : patterns) {
    EXPECT_EQ(visit(pattern, false), visit(pattern, true)) << pattern;
  }
}

TEST(XmlDoc, LoadFile) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFile(dir / "ok.xml", "<a>x</a>"));
  ASSERT_TRUE(test::WriteFile(dir / "text.xml", "abc"));
  ASSERT_TRUE(test::WriteFile(dir / "empty.xml", ""));
  ASSERT_TRUE(test::WriteFile(dir / "nul.xml", std::string("<a/>\0<b/>", 9)));
  struct Case {
    std::string file;
    bool result;
    std::string parseResult;
  } cases[] = {
      {"ok.xml", true, "8 bytes"},
      {"text.xml", false, "3 bytes, No root element"},
      {"empty.xml", false, "0 bytes, Empty document"},
      {"nul.xml", true, "9 bytes"},
      {"missing.xml", false, "No such file or directory"},
      {"", false, "Permission denied"},  // the directory itself: not a regular file
  };
  for (const Case& c : cases) {
    CXmlDoc doc;
    EXPECT_EQ(doc.LoadFile(dir / c.file), c.result) << c.file;
    EXPECT_EQ(doc.GetParseResult(), c.parseResult) << c.file;
  }

  // A failed load keeps the previous document, table and positions.
  CXmlDoc doc;
  ASSERT_TRUE(doc.LoadFile(dir / "ok.xml"));
  ASSERT_TRUE(doc.FindNext());
  EXPECT_FALSE(doc.LoadFile(dir / "missing.xml"));
  EXPECT_TRUE(doc.IsValid());
  EXPECT_EQ(doc.GetTagName(), "a");
  EXPECT_EQ(doc.Text(), "<a>x</a>");
}

TEST(XmlDoc, OversizedTagsAndNestingAreRefused) {
  const std::string name(markup::kMaxStartTagBytes - 3, 'n');  // "<" + name + "/>"
  const std::string spaces(markup::kMaxEndTagBytes - 4, ' ');  // "</a" + spaces + ">"
  const auto nested = [](size_t depth, size_t ends) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<a>";
    for (size_t i = 0; i < ends; ++i) s += "</a>";
    return s;
  };
  struct Case {
    std::string label;
    std::string text;
    bool valid;
    std::string result;
  } cases[] = {
      {"longest start tag", "<" + name + "/>", true, ""},
      {"start tag one byte too long", "<r><" + name + "x/></r>", false,
       "Element tag at offset 3 longer than 4194303 bytes"},
      {"root start tag too long", "<" + name + "x/>", false,
       "Element tag at offset 0 longer than 4194303 bytes"},
      {"longest end tag", "<a></a" + spaces + ">", true, ""},
      {"end tag one byte too long", "<a></a " + spaces + ">", false,
       "Element end tag at offset 3 longer than 1023 bytes"},
      {"deepest nesting", nested(65536, 65536), true, ""},
      {"one level too deep", nested(65537, 65537), false,
       "Element 'a' at offset 196608 nested deeper than 65535 levels"},
      {"deep and never ended", nested(65536, 0), false, "Root element has sibling"},
  };
  for (const Case& c : cases) {
    CXmlDoc doc;
    EXPECT_EQ(doc.SetText(c.text), c.valid) << c.label;
    // Compared as a flag: the texts hold megabytes of tag names.
    EXPECT_TRUE(doc.GetParseResult() == c.result)
        << c.label << ": " << doc.GetParseResult().substr(0, 120);
    fuzz::WalkDocument(c.text);  // the table stays consistent and walkable
  }
}

TEST(XmlDoc, LargeDocumentsGrowTheTableSegmentBySegment) {
  std::string text = "<r>";
  for (int i = 0; i < 300000; ++i) text += "<i/>";  // 300,001 entries, 5 segments
  text += "</r>";
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText(text));
  EXPECT_EQ(doc.EntriesInUse(), 300002u);
  ASSERT_TRUE(doc.FindNext());
  ASSERT_TRUE(doc.EnterCurrent());
  int count = 0;
  while (doc.FindNext("i")) ++count;
  EXPECT_EQ(count, 300000);
}

}  // namespace
}  // namespace tavrel
