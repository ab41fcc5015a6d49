// The markup parser (CXmlDoc) side by side with pugixml and expat, in one run:
//   Parse/<doc>/<reader>  parse throughput (MB/s of each reader's own input) on
//       play_control  a 1 KiB play-control document (GBK for us, UTF-8 for the peers),
//       story         a 1 MiB story description with 10,000 items,
//       synthetic     a 50 MiB document of nested sections (built in memory);
//     CXmlDoc indexes elements, pugixml builds its whole tree, expat calls a start-element
//     handler that counts elements.
//   Urls/story/<reader>      parse the story description and read every item's url
//   UrlsOnly/story/<reader>  read every url of an already parsed document (not expat)
// Each reader's results are checked once before timing. At the end a table gives the
// ratios CXmlDoc / peer (above 1 means CXmlDoc is faster), from CPU time (the median when
// run with repetitions). On a busy machine run it as
//   markup_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "markup/xml_doc.h"
#include "platform/codepage.h"

namespace {

// Number of item elements in the story document, and the exact url count CheckReaders requires
// CXmlDoc to return.
constexpr int kStoryItems = 10000;
// 50 << 20 is 52,428,800 bytes; SyntheticUtf8 keeps adding whole sections until it reaches this,
// so the document ends slightly above it.
constexpr size_t kSyntheticBytes = 50u << 20;

// One test document, held once per encoding; elements stays zero until CheckReaders stores the
// count all three readers agreed on.
struct Doc {
  std::string name;
  std::string utf8;  // for the peers
  std::string gbk;   // for CXmlDoc
  size_t elements = 0;
};

// Pads with a comment to about 1 KiB: "padding " is added while the size is below 1008, so the
// loop stops between 1008 and 1015 bytes, and the 14-byte tail gives 1022 to 1029 bytes of UTF-8.
std::string PlayControlUtf8() {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<play>\r\n  <mode>0</mode>\r\n"
      "  <story>1024</story>\r\n  <url>/story/1024/index.htm</url>\r\n"
      "  <runtime>30</runtime>\r\n  <title>新闻联播 早间版</title>\r\n  <duration>\r\n"
      "    <date><activation>2024-01-01</activation><expiration>2024-12-31</expiration>"
      "</date>\r\n    <time><start>08:00:00</start><stop>20:00:00</stop></time>\r\n"
      "  </duration>\r\n  <cycle enabled=\"1\">\r\n    <mode>1</mode>\r\n    <plan>";
  // Seven item elements inside plan, numbered 1 to 7.
  for (int d = 1; d <= 7; ++d) s += "<item>" + std::to_string(d) + "</item>";
  // The padding sits inside a comment, so it adds bytes without adding elements to any reader's
  // count.
  s += "</plan>\r\n  </cycle>\r\n  <!-- ";
  while (s.size() < 1024 - 16) s += "padding ";
  s += "-->\r\n</play>\r\n";
  return s;
}

// Every item carries a url attribute, which the Urls cases read; its size is (i * 7919) % 1000000,
// e.g. i = 3 gives "023757".
std::string StoryUtf8() {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program>\n  <url>/story/1024/index.htm</url>\n"
      "  <background image=\"/story/1024/images/background.jpg\"/>\n  <items>\n";
  // The %05d and %06d fields stay fixed width for every i below kStoryItems, so each line has the
  // same length and fits the buffer.
  char line[160];
  for (int i = 0; i < kStoryItems; ++i) {
    std::snprintf(line, sizeof line,
                  "    <item url=\"/story/1024/res/images/picture_%05d.jpg\" type=\"image\" "
                  "size=\"%06d\"/>\n",
                  i, (i * 7919) % 1000000);
    s += line;
  }
  s += "  </items>\n</program>\n";
  return s;
}

// Repeats one section holding entities, a comment containing '>', CDATA, both quote styles and
// empty elements, so every reader's scanner meets each case; a section has nine elements.
std::string SyntheticUtf8() {
  std::string s = "<?xml version=\"1.0\"?>\n<archive generator=\"bench\">\n";
  int n = 0;
  while (s.size() < kSyntheticBytes) {
    s += "  <section id=\"" + std::to_string(n++) +
         "\" kind='news'>\n"
         "    <title>Section title with &amp; entity and &#65; reference</title>\n"
         "    <!-- a comment > with a bracket -->\n"
         "    <body lang=\"en\"><p>First paragraph of plain text, long enough to matter "
         "for the text scanner.</p><p class=\"x\">Second &lt;b&gt; paragraph</p>"
         "<![CDATA[raw <data> & more]]></body>\n"
         "    <links><a href=\"/x/1\"/><a href=\"/x/2\"/><a href=\"/x/3\"/></links>\n"
         "  </section>\n";
  }
  s += "</archive>\n";
  return s;
}

// Built on the first call, which is CheckReaders in main, and shared by every benchmark; index 1
// is the story document because of the order of the list below.
std::vector<Doc>& Docs() {
  static std::vector<Doc> docs = [] {
    std::vector<Doc> d;
    for (auto [name, text] :
         {std::pair<const char*, std::string>{"play_control", PlayControlUtf8()},
          {"story", StoryUtf8()},
          {"synthetic", SyntheticUtf8()}}) {
      // CXmlDoc parses the GBK form and the peers parse the UTF-8 text, so each reader's
      // throughput uses its own byte count.
      d.push_back({name, text, tavrel::Utf8ToGbk(text)});
    }
    return d;
  }();
  return docs;
}

// --- readers ---------------------------------------------------------------------------

size_t ParseTavrel(const std::string& gbk) {
  tavrel::CXmlDoc doc;
  if (!doc.SetText(gbk)) return 0;
  // CheckReaders compares this result with the element counts of pugixml and expat, and a zero
  // from a failed SetText stops the run there.
  return doc.EntriesInUse() - 1;
}

// Counts element nodes only, skipping text, comments, CDATA and the declaration; recursion depth
// follows the nesting depth of the document.
size_t CountPugi(pugi::xml_node n) {
  size_t c = 0;
  for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling()) {
    if (k.type() == pugi::node_element) c += 1 + CountPugi(k);
  }
  return c;
}

// load_buffer with default options; the result converts to true only when the parse succeeded.
bool ParsePugi(pugi::xml_document& d, const std::string& utf8) {
  return static_cast<bool>(d.load_buffer(utf8.data(), utf8.size()));
}

// User data for the expat handler; a null urls means the parse only counts elements.
struct ExpatCount {
  size_t elements = 0;
  std::vector<std::string>* urls = nullptr;
};

// atts alternates attribute names and values and ends with a null, so names sit at even indexes;
// only the first url of each item element is kept.
void XMLCALL ExpatStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* c = static_cast<ExpatCount*>(data);
  ++c->elements;
  if (c->urls != nullptr && std::strcmp(name, "item") == 0) {
    for (int i = 0; atts[i] != nullptr; i += 2) {
      if (std::strcmp(atts[i], "url") == 0) {
        c->urls->emplace_back(atts[i + 1]);
        break;
      }
    }
  }
}

// Parses the whole buffer in one call marked final; returns 0 on any parse error, so zero also
// means failure; the size is narrowed to int.
size_t ParseExpat(const std::string& utf8, std::vector<std::string>* urls = nullptr) {
  ExpatCount count;
  count.urls = urls;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &count);
  XML_SetStartElementHandler(p, ExpatStart);
  const bool ok = XML_Parse(p, utf8.data(), static_cast<int>(utf8.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok ? count.elements : 0;
}

// Follows the same program, items, item path that UrlsPugi takes; ResetAll starts each walk, which
// matters because BM_UrlsOnlyTavrel walks the same document on every iteration.
void UrlsTavrel(tavrel::CXmlDoc& doc, std::vector<std::string>* urls) {
  doc.ResetAll();
  doc.FindNext();
  doc.EnterCurrent();
  doc.FindNext("items");
  doc.EnterCurrent();
  while (doc.FindNext("item")) urls->push_back(doc.GetAttribute("url"));
}

// pugixml returns empty nodes for missing children, so a missing element yields no urls rather
// than an error.
void UrlsPugi(const pugi::xml_document& d, std::vector<std::string>* urls) {
  for (pugi::xml_node item : d.child("program").child("items").children("item")) {
    urls->emplace_back(item.attribute("url").value());
  }
}

// --- result checks -----------------------------------------------------------------------

void CheckReaders() {
  // Any failed parse or differing count exits with status 1 before anything is timed, so the
  // timings only cover readers that agree.
  for (Doc& doc : Docs()) {
    const size_t ours = ParseTavrel(doc.gbk);
    pugi::xml_document d;
    const size_t pugi = ParsePugi(d, doc.utf8) ? CountPugi(d) : 0;
    const size_t expat = ParseExpat(doc.utf8);
    if (ours == 0 || ours != pugi || ours != expat) {
      std::fprintf(stderr, "%s: element counts differ: CXmlDoc %zu, pugixml %zu, expat %zu\n",
                   doc.name.c_str(), ours, pugi, expat);
      std::exit(1);
    }
    doc.elements = ours;
  }
  // The story document, by its place in Docs.
  const Doc& story = Docs()[1];
  std::vector<std::string> a, b, c;
  tavrel::CXmlDoc doc;
  doc.SetText(story.gbk);
  UrlsTavrel(doc, &a);
  pugi::xml_document d;
  ParsePugi(d, story.utf8);
  UrlsPugi(d, &b);
  ParseExpat(story.utf8, &c);
  // All three lists must hold exactly kStoryItems urls, in the same order.
  if (a.size() != kStoryItems || a != b || a != c) {
    std::fprintf(stderr, "story urls differ: %zu %zu %zu\n", a.size(), b.size(), c.size());
    std::exit(1);
  }
}

// --- benchmarks --------------------------------------------------------------------------

void BM_ParseTavrel(benchmark::State& state, size_t which) {
  // A new CXmlDoc is built for each iteration, so setup is timed as well; bytes are counted in
  // GBK.
  const Doc& doc = Docs()[which];
  for (auto _ : state) benchmark::DoNotOptimize(ParseTavrel(doc.gbk));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.gbk.size()));
}

void BM_ParsePugixml(benchmark::State& state, size_t which) {
  const Doc& doc = Docs()[which];
  // The document is created inside the loop, so building and freeing the tree are both timed.
  for (auto _ : state) {
    pugi::xml_document d;
    benchmark::DoNotOptimize(ParsePugi(d, doc.utf8));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
}

void BM_ParseExpat(benchmark::State& state, size_t which) {
  const Doc& doc = Docs()[which];
  for (auto _ : state) benchmark::DoNotOptimize(ParseExpat(doc.utf8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
}

// Parse and walk are timed together; no bytes are set, so the table reports milliseconds per pass.
void BM_UrlsTavrel(benchmark::State& state) {
  const Doc& doc = Docs()[1];
  for (auto _ : state) {
    tavrel::CXmlDoc x;
    x.SetText(doc.gbk);
    std::vector<std::string> urls;
    UrlsTavrel(x, &urls);
    benchmark::DoNotOptimize(urls.data());
  }
}

void BM_UrlsPugixml(benchmark::State& state) {
  const Doc& doc = Docs()[1];
  for (auto _ : state) {
    pugi::xml_document d;
    ParsePugi(d, doc.utf8);
    std::vector<std::string> urls;
    UrlsPugi(d, &urls);
    benchmark::DoNotOptimize(urls.data());
  }
}

void BM_UrlsExpat(benchmark::State& state) {
  const Doc& doc = Docs()[1];
  for (auto _ : state) {
    std::vector<std::string> urls;
    ParseExpat(doc.utf8, &urls);
    benchmark::DoNotOptimize(urls.data());
  }
}

// Parsed once before the loop, so only the walk is timed; expat has no case here because it keeps
// no document.
void BM_UrlsOnlyTavrel(benchmark::State& state) {
  tavrel::CXmlDoc x;
  x.SetText(Docs()[1].gbk);
  for (auto _ : state) {
    std::vector<std::string> urls;
    UrlsTavrel(x, &urls);
    benchmark::DoNotOptimize(urls.data());
  }
}

void BM_UrlsOnlyPugixml(benchmark::State& state) {
  pugi::xml_document d;
  ParsePugi(d, Docs()[1].utf8);
  for (auto _ : state) {
    std::vector<std::string> urls;
    UrlsPugi(d, &urls);
    benchmark::DoNotOptimize(urls.data());
  }
}

// Keeps each case's time per iteration (the median when the run has repetitions), then
// prints the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Aggregates arrive after the repetitions, so a median replaces their times.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      // Other aggregates such as mean and stddev are skipped.
      if (r.run_type != Run::RT_Iteration && !median) continue;
      // CPU time: every reader runs on one thread, so on a quiet machine it equals the
      // elapsed time, and on a busy one it leaves out the time spent waiting for a core.
      seconds_[r.run_name.str()] =
          r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  // MB/s is bytes / seconds / 1e6, e.g. 52,428,800 bytes in 0.5 s gives 104.9; both tables put
  // CXmlDoc on the side where a ratio above 1 means it is faster.
  void PrintRatios() const {
    std::printf("\nParse throughput (MB/s of each reader's input) and CXmlDoc's ratio\n");
    std::printf("%-13s %10s %10s %10s %12s %12s\n", "document", "CXmlDoc", "pugixml", "expat",
                "vs pugixml", "vs expat");
    for (const Doc& doc : Docs()) {
      const double t = Get("Parse/" + doc.name + "/CXmlDoc");
      const double p = Get("Parse/" + doc.name + "/pugixml");
      const double e = Get("Parse/" + doc.name + "/expat");
      const double mbT = doc.gbk.size() / t / 1e6;
      const double mbP = doc.utf8.size() / p / 1e6;
      const double mbE = doc.utf8.size() / e / 1e6;
      std::printf("%-13s %10.1f %10.1f %10.1f %11.2fx %11.2fx\n", doc.name.c_str(), mbT, mbP, mbE,
                  mbT / mbP, mbT / mbE);
    }
    std::printf("\nReading every item's url of the story description (ms per pass)\n");
    std::printf("%-20s %10s %10s %10s %12s %12s\n", "", "CXmlDoc", "pugixml", "expat", "vs pugixml",
                "vs expat");
    const double ut = Get("Urls/story/CXmlDoc"), up = Get("Urls/story/pugixml"),
                 ue = Get("Urls/story/expat");
    std::printf("%-20s %10.3f %10.3f %10.3f %11.2fx %11.2fx\n", "parse + read", ut * 1e3, up * 1e3,
                ue * 1e3, up / ut, ue / ut);
    // The expat column shows "-" because no read-only expat case exists.
    const double ot = Get("UrlsOnly/story/CXmlDoc"), op = Get("UrlsOnly/story/pugixml");
    std::printf("%-20s %10.3f %10.3f %10s %11.2fx\n", "read only", ot * 1e3, op * 1e3, "-",
                op / ot);
  }

 private:
  // Returns 0 for a case that never reported, such as one excluded by a benchmark filter.
  double Get(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }
  // Seconds per iteration keyed by run name; a later report for the same name replaces the earlier
  // one.
  std::map<std::string, double> seconds_;
};

}  // namespace

// CheckReaders runs first, so the documents exist and agree before registration, and a mismatch
// ends the program without timing anything.
int main(int argc, char** argv) {
  CheckReaders();
  for (size_t i = 0; i < Docs().size(); ++i) {
    const std::string base = "Parse/" + Docs()[i].name + "/";
    // These names must match the keys PrintRatios looks up.
    benchmark::RegisterBenchmark((base + "CXmlDoc").c_str(), BM_ParseTavrel, i);
    benchmark::RegisterBenchmark((base + "pugixml").c_str(), BM_ParsePugixml, i);
    benchmark::RegisterBenchmark((base + "expat").c_str(), BM_ParseExpat, i);
  }
  benchmark::RegisterBenchmark("Urls/story/CXmlDoc", BM_UrlsTavrel);
  benchmark::RegisterBenchmark("Urls/story/pugixml", BM_UrlsPugixml);
  benchmark::RegisterBenchmark("Urls/story/expat", BM_UrlsExpat);
  benchmark::RegisterBenchmark("UrlsOnly/story/CXmlDoc", BM_UrlsOnlyTavrel);
  benchmark::RegisterBenchmark("UrlsOnly/story/pugixml", BM_UrlsOnlyPugixml);
  // Initialize parses flags such as repetitions and interleaving after registration and before any
  // run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed after all runs, once every median has arrived.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
