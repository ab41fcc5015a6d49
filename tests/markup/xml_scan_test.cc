// ScanNode's node kinds, lengths, names and messages; the name rule; the quick attribute
// scan against the token reading; DecodeText.
#include "markup/xml_scan.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "platform/codepage.h"

namespace tavrel::markup {
namespace {

struct Scanned {
  int32_t type;
  int32_t length;
  std::string name;
  uint32_t flags;
  std::string token;
};

Scanned ScanFirst(const std::string& text) {
  TokenCursor cur;
  cur.text = text.data();
  cur.textLength = static_cast<int32_t>(text.size());
  NodeInfo node;
  ScanNode(cur, node);
  EXPECT_EQ(cur.next, node.start + node.length);
  return {node.type, node.length, node.type == kNodeError ? node.message : std::string(node.name),
          node.flags, node.type == kNodeEndTag ? std::string(cur.Token()) : std::string()};
}

TEST(ScanNode, KindsLengthsAndNames) {
  struct Case {
    std::string text;
    int32_t type;
    int32_t length;
    std::string name;  // tag name, or the message of an error
    bool empty = false;
  } cases[] = {
      {"", kNodeEndOfText, 0, ""},
      {"abc<d/>", kNodeText, 3, ""},
      {"ab>cd", kNodeText, 3, ""},  // a '>' ends a text node and belongs to it
      {" \t\r\n<a/>", kNodeWhiteSpace, 4, ""},
      {" \r\n", kNodeWhiteSpace, 3, ""},
      {"  x <", kNodeText, 4, ""},  // white space turns into text at the first other byte
      {"  >x", kNodeText, 3, ""},
      {"<a>", kNodeElement, 3, "a"},
      {"<a\tb='1'>", kNodeElement, 9, "a"},
      {"<a=b>", kNodeElement, 5, "a=b"},  // tag names run to white space, '/' or '>'
      {"<a/>", kNodeElement, 4, "a", true},
      {"<br/>", kNodeElement, 5, "br", true},
      {"<a x=\"1\"/>", kNodeElement, 10, "a", true},
      {"<a x='1'/>", kNodeElement, 10, "a", true},
      {"<a x />", kNodeElement, 7, "a", true},
      {"<a b=c/>", kNodeElement, 8, "a"},  // the '/' belongs to the value
      {"<a x=\"a>b\">", kNodeElement, 11, "a"},
      {"<a x='\">'>", kNodeElement, 10, "a"},  // a '"' inside single quotes is plain
      {"<_x:y>", kNodeElement, 6, "_x:y"},
      {"<~>", kNodeElement, 3, "~"},  // every byte above 0x60 may start a name
      {"</a >", kNodeEndTag, 5, ""},
      {"<?xml version=\"1.0\"?>", kNodeProcessing, 21, "xml"},
      {"<?>", kNodeProcessing, 3, ""},  // the opening '?' completes "?>"
      {"<?a>b?>", kNodeProcessing, 7, "a"},
      {"<!-- c -->", kNodeComment, 10, ""},
      {"<!-->", kNodeComment, 5, ""},
      {"<!--->", kNodeComment, 6, ""},
      {"<!-- a > b -->", kNodeComment, 14, ""},
      {"<![CDATA[<x>]]>", kNodeCData, 15, ""},
      {"<![CDATA[a]>b]]>", kNodeCData, 16, ""},
      {"<!DOCTYPE r SYSTEM \"a>b\">", kNodeDoctype, 25, ""},
      {"<!DOCTYPE r [<!ELEMENT r ANY><!-- it's > --><?p x?>]>", kNodeDoctype, 53, ""},
      {"<!ENTITY e \"a>b\">", kNodeDoctype, 17, ""},
      {"<!ATTLIST a>", kNodeDoctype, 12, ""},
      {"<!NOTATION n>", kNodeDoctype, 13, ""},
      {"<1>", kNodeError, 3, "Incorrect tag name character at offset 0"},
      {"<>", kNodeError, 2, "Incorrect tag name character at offset 0"},
      {"<<a>", kNodeError, 1, "Incorrect tag name character at offset 0"},
      {"<1 x='>'<b>", kNodeError, 8, "Incorrect tag name character at offset 0"},
      {"<!x>", kNodeError, 4, "Incorrect ! tag at offset 0"},
      {"<!-x>", kNodeError, 5, "Incorrect comment tag at offset 0"},
      {"<![x]>", kNodeError, 6, "Incorrect tag at offset 0"},
      {"<!DOCTYPE r [<![CDATA[x]]>]>", kNodeError, 26, "Incorrect tag at offset 13"},
      {"<!DOCTYPE r [<!DOCTYPE s>]>", kNodeError, 25, "Incorrect ! tag at offset 13"},
      {"<", kNodeError, 1, "tag at offset 0 unterminated"},
      {"<!", kNodeError, 2, "tag at offset 0 unterminated"},
      {"<1 x=\">", kNodeError, 7, "tag at offset 0 unterminated"},
      {"<a x=\"1", kNodeError, 7, "Element tag at offset 0 unterminated"},
      {"<a x='>'", kNodeError, 8, "Element tag at offset 0 unterminated"},
      {"</a", kNodeError, 3, "Element end tag at offset 0 unterminated"},
      {"<?pi ?", kNodeError, 6, "Processing instruction at offset 0 unterminated"},
      {"<!-- x --", kNodeError, 9, "Comment at offset 0 unterminated"},
      {"<![CDATA[x]]", kNodeError, 12, "CDATA Section at offset 0 unterminated"},
      {"<!DOCTYPE x [<!ELEMENT", kNodeError, 22, "Doctype at offset 0 unterminated"},
      {"<!DOCTYPE x [<!-- c", kNodeError, 19, "Doctype at offset 0 unterminated"},
      {"<!ENTITY x \"", kNodeError, 12, "Doctype at offset 0 unterminated"},
      // Double-byte characters: a lead byte takes the byte after it, whatever it is.
      {"a\x81<b", kNodeText, 4, ""},
      {"a\x81", kNodeText, 2, ""},  // a lead byte at the very end is one byte
      {"<a x=\"\x81\">\">", kNodeElement, 11, "a"},
      {"<a x=\x81/>", kNodeElement, 8, "a"},  // the '/' is a trail byte: not empty
      {"<\x81\x5C>", kNodeElement, 4, "\x81\x5C"},
      {"<\x81/>", kNodeElement, 4, "\x81", true},  // names are stepped byte by byte
      {"<!-- \x81-->-->", kNodeComment, 9, ""},    // markers are matched on the bytes before '>'
  };
  for (const Case& c : cases) {
    const Scanned s = ScanFirst(c.text);
    EXPECT_EQ(s.type, c.type) << c.text;
    EXPECT_EQ(s.length, c.length) << c.text;
    EXPECT_EQ(s.name, c.name) << c.text;
    EXPECT_EQ((s.flags & kNodeEmptyElement) != 0, c.empty) << c.text;
  }
  EXPECT_EQ(ScanFirst("</ab\tc>").token, "ab");
}

TEST(ScanNode, ScansADocumentNodeByNode) {
  const std::string text = "<?x?>\n<r a='1'>t<!--c--><e/></r> ";
  TokenCursor cur;
  cur.text = text.data();
  cur.textLength = static_cast<int32_t>(text.size());
  NodeInfo node;
  std::vector<int32_t> types;
  do {
    ScanNode(cur, node);
    types.push_back(node.type);
  } while (node.type != kNodeEndOfText);
  EXPECT_EQ(types, (std::vector<int32_t>{kNodeProcessing, kNodeWhiteSpace, kNodeElement, kNodeText,
                                         kNodeComment, kNodeElement, kNodeEndTag, kNodeWhiteSpace,
                                         kNodeEndOfText}));
}

TEST(NameRule, PrefixFollowedByADelimiter) {
  struct Case {
    std::string tagName;
    std::string pattern;
    bool matches;
  } cases[] = {
      {"item", "item", true},  {"item", "item[1]", true}, {"a", "a b", true},
      {"a", "a=1", true},      {"a", "a/b", true},        {"a", "a]", true},
      {"it", "item", false},   {"item", "it", false},     {"a", "a.b", false},
      {"Item", "item", false}, {"", "x", false},          {"a", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatches(c.tagName, c.pattern), c.matches) << c.tagName << " / " << c.pattern;
  }
}

TEST(ScanName, StepsDoubleByteCharactersWhole) {
  struct Case {
    std::string tag;
    std::string name;
  } cases[] = {
      {"<item url='x'>", "item"},
      {"<a=b>", "a"},
      {"<a\\b>", "a"},
      {"<a?b>", "a"},
      {"<a!b>", "a"},
      {"< \tx/>", "x"},
      {"<\x95\x5C\xB1\xED>", "\x95\x5C\xB1\xED"},  // trail byte 0x5C does not end the name
      {"<\x81>", "\x81"},                          // never into the closing '>'
  };
  for (const Case& c : cases) {
    const int32_t closing = static_cast<int32_t>(c.tag.size()) - 1;
    EXPECT_EQ(ScanName(c.tag.data(), 0, closing), c.name) << c.tag;
  }
}

// What FindAttribute and AttributeValue answer for one tag, next to the token reading's
// answer, which the quick scan must give wherever it answers.
void ExpectSameAttribute(const std::string& tag, const std::string& name) {
  const int32_t tagEnd = static_cast<int32_t>(tag.size());
  std::string_view quick;
  std::string_view tokens;
  const bool found = FindAttribute(tag.data(), 0, tagEnd, name, &quick);
  ASSERT_EQ(found, FindAttributeByTokens(tag.data(), 0, tagEnd, name, &tokens))
      << tag << " " << name;
  if (!found) {
    EXPECT_EQ(AttributeValue(tag.data(), 0, tagEnd, name), "") << tag << " " << name;
    return;
  }
  EXPECT_EQ(quick.data(), tokens.data()) << tag << " " << name;
  EXPECT_EQ(quick.size(), tokens.size()) << tag << " " << name;
  EXPECT_EQ(AttributeValue(tag.data(), 0, tagEnd, name), DecodeText(tokens)) << tag << " " << name;
}

// Tags of the usual shape and near it, where the quick scan either answers or hands over:
// entities, trail bytes that look like delimiters, values the tag ends in, names that are
// prefixes of others, repeated names, names without values. The tag ends where the start
// tag's length says, so some end inside a value.
TEST(FindAttribute, QuickScanAgreesWithTheTokenReading) {
  const std::string tags[] = {
      "<item url=\"/a/b.jpg\" type=\"image\"/>",
      "<item url='/a/b.jpg'>",
      "<item url=\"a&amp;b&#65;&lt\"/>",
      "<item url=\"&#x6B22;\"/>",
      "<item url=\"\x81&amp;\"/>",      // the '&' is a trail byte
      "<item url=\"\xB1\xED&amp;\"/>",  // and here it begins a character
      "<item url=\"\x81\"\" b='2'/>",   // a trail byte '"' does not close the value
      "<item url=\"\x81>\"/>",
      "<item url='\x81''/>",
      "<item url=\"abc",  // the tag ends inside the value
      "<item url=\"abc\"",
      "<item url=",
      "<item url",
      "<item urlx=\"1\" url=\"2\"/>",
      "<item ur=\"1\" url=\"2\"/>",
      "<item url=\"1\" url=\"2\"/>",
      "<item url url=\"2\"/>",
      "<item url/>",
      "<item url = \"1\"/>",
      "<item url=1 x='2'/>",
      "<item url=\"it's\" x='say \"hi\"'/>",
      "<item x='\"url=\"' url='3'/>",
      "<item url=\"\"/>",
      "<item\turl=\"1\"\r\n/>",
      "<item a='1'url='2'/>",
      "< item url='1'/>",
      "<item=x url='1'/>",
      "<'q' url='1'/>",
      "<item = url='1'/>",
      "<item ? url='1'/>",
      "<item \xD6\xD0=\"\xCE\xC4\" url=\"\x95\x5C\"/>",
      "<\x95\x5C url='1'/>",
      "<item u\x81=l='1' url='2'/>",  // a lead byte takes the '=' with it
  };
  const std::string names[] = {"url",  "ur", "urlx", "url[1]",   "url=1", "url x", "x",
                               "item", "b",  "a",    "\xD6\xD0", "u\x81", "[url]"};
  for (const std::string& tag : tags) {
    for (const std::string& name : names) ExpectSameAttribute(tag, name);
  }
}

// Random tags from pieces that make and break the usual shape, against the token reading.
TEST(FindAttribute, QuickScanAgreesOnRandomTags) {
  const std::string pieces[] = {" ",     "\t", "url", "u", "=",      "\"",   "'",   "&amp;",
                                "&#65;", "&",  ">",   "/", "\x81\"", "\xB1", "abc", "?"};
  uint32_t seed = 2024;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string tag = next(4) == 0 ? "<x" : "<item url=\"v\"";
    const uint32_t count = next(14);
    for (uint32_t k = 0; k < count; ++k) tag += pieces[next(std::size(pieces))];
    for (const char* name : {"url", "u", "item"}) ExpectSameAttribute(tag, name);
  }
}

TEST(DecodeText, ReferencesAndEntities) {
  struct Case {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"plain text", "plain text"},
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&amp;lt;", "&lt;"},  // one pass only
      {"&#65;&#x41;", "AA"},
      {"&#X41;", "&#X41;"},  // lowercase x only
      {"&#0;", "&#0;"},
      {"&#12345678;", "&#12345678;"},  // no ';' within 7 characters
      {"&#1234567;", "&#1234567;"},    // ';' is the eighth character after "&#"
      {"&#65601;", "A"},               // cut to 16 bits: 65601 & 0xFFFF = 65
      {"&#65x;", "A"},                 // the number is read as far as it goes
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#xD800;", "&#xD800;"},  // a surrogate has no GBK form
      {"&#x0E01;", "&#x0E01;"},  // nor has Thai
      {"&#x6B22;&#27426;", Gbk("欢欢")},
      {"&#x3000;", "\xA1\xA1"},
      {"&lt", "&lt"},  // the whole name must lie inside the text
      {"&bogus; & &", "&bogus; & &"},
      {"a&", "a&"},
      {"\x81&amp;", "\x81&amp;"},  // the '&' is the trail byte of a double-byte character
      {"\xB1\xED&amp;", "\xB1\xED&"},
  };
  for (const Case& c : cases) {
    const std::string out = DecodeText(c.raw);
    EXPECT_EQ(out, c.decoded) << c.raw;
    EXPECT_LE(out.size(), c.raw.size()) << c.raw;
  }
}

}  // namespace
}  // namespace tavrel::markup
