// What a story page in the content tree shows from the real web view, with the options
// the terminal gives it: stored clips play (the picture moves and the page's own script
// sees the video running), also with sound (autoplay is not held back) and H.264 in MP4
// where its decoder is installed, while a clip beside the content tree stays unreadable;
// a page without a charset is read as GBK and a declared charset is kept; Chinese text
// is drawn with a CJK font, regular and bold, not as boxes; a PDF story shows its
// document without the viewer's toolbar.
//
// The pages report what their scripts see through document.title. The clips are the
// small files of tests/playback/media (see the README there). Runs under xvfb-run;
// skipped without a DISPLAY. Set TAVREL_GUI_CAPTURE_DIR to keep captures as PNG pictures.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_capture.h"
#include "playback/content_address.h"
#include "playback/webkit_browser_host.h"
#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"
#include "web_view_window.h"

namespace tavrel::test {
namespace {

std::string MediaFile(const std::string& name) {
  return std::string(TAVREL_SOURCE_DIR) + "/tests/playback/media/" + name;
}

// Pixels whose colour differs between two captures of one size.
long DifferingPixels(const ScreenFrame& a, const ScreenFrame& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) n += a.RgbAt(x, y) != b.RgbAt(x, y);
  }
  return n;
}

// The video over the whole page; every 100 ms the title says what the script sees:
// "playing <currentTime>", "paused <currentTime>" or "error <code>", and after the
// autoplay attempt "play:" with its outcome ("ok" or the refusal's name).
std::string VideoPage(const std::string& clip, bool muted) {
  return std::string("<html><body style='margin:0;background:#000'>") +
         "<video id=v autoplay loop " + (muted ? "muted " : "") + "src='" + clip +
         "' style='position:fixed;left:0;top:0;width:100vw;height:100vh'></video><script>"
         "var v=document.getElementById('v'),play='';"
         "v.play().then(function(){play='ok'},function(e){play=e.name});"
         "setInterval(function(){document.title=(v.error?'error '+v.error.code:"
         "(v.paused?'paused ':'playing ')+v.currentTime.toFixed(2))+' play:'+play},100);"
         "</script></body></html>";
}

double TitleTime(const std::string& title) {
  const size_t space = title.find(' ');
  return space == std::string::npos ? -1 : std::atof(title.c_str() + space + 1);
}

// The clip's own type as the page asks the web view whether it can play it.
struct Clip {
  const char* file;
  const char* type;
};
constexpr Clip kMutedWebm{"muted.webm", "video/webm; codecs=\"vp8\""};
constexpr Clip kSoundWebm{"sound.webm", "video/webm; codecs=\"vp8, opus\""};
constexpr Clip kH264Mp4{"h264.mp4", "video/mp4; codecs=\"avc1.42E01E\""};

// A story page: the content tree is dir_/ovt/var, the only directory the web process may
// read besides its own; the page and its files lie in a story folder there.
class StoryPageView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GtkReady()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(MakeDirs(story_));
    WebViewOptions options;
    options.readableDir = dir_ / "ovt/var";
    host_ = std::make_unique<WebKitBrowserHost>(options);
    window_ = PresentFullScreen(host_->widget());
  }

  void TearDown() override {
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
    host_.reset();
    Pump([] { return false; }, std::chrono::milliseconds(200));
  }

  static bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return PumpMainLoop(done, limit);
  }

  // Writes the page (bytes as given) into the story folder and shows it.
  void Show(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteFile(story_ + "/" + name, bytes));
    host_->Navigate2(FileUriOfPath(story_ + "/" + name));
  }

  std::string Title() const {
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(host_->widget()));
    return title != nullptr ? title : "";
  }

  // Pumps until the page's title starts with `prefix`; returns the last title seen.
  std::string WaitForTitle(const std::string& prefix, std::chrono::milliseconds limit) {
    Pump([&] { return Title().rfind(prefix, 0) == 0; }, limit);
    return Title();
  }

  // Whether the web view says it can play the clip's type.
  bool CanPlay(const Clip& clip) {
    Show("can_play.html", std::string("<html><body><script>document.title='can play:'+"
                                      "document.createElement('video').canPlayType('") +
                              clip.type + "')</script></body></html>");
    const std::string answer = WaitForTitle("can play:", std::chrono::seconds(20));
    return answer.rfind("can play:", 0) == 0 && answer != "can play:";
  }

  // The clip, copied beside its page in the story folder, plays: the script sees it
  // running with its time moving on, and two captures a second apart differ.
  void ExpectClipPlays(const Clip& clip, bool muted = true) {
    ASSERT_TRUE(WriteFile(story_ + "/" + clip.file, ReadFile(MediaFile(clip.file))));
    Show(std::string(clip.file) + ".html", VideoPage(clip.file, muted));
    std::string title = WaitForTitle("playing", std::chrono::seconds(20));
    ASSERT_EQ(title.rfind("playing", 0), 0u) << title;
    ScreenFrame first;
    ScreenFrame second;
    ASSERT_TRUE(Capture(&first, std::string(clip.file) + "_first"));
    const double t1 = TitleTime(Title());
    Pump([] { return false; }, std::chrono::seconds(1));
    ASSERT_TRUE(Capture(&second, std::string(clip.file) + "_second"));
    title = Title();
    EXPECT_EQ(title.rfind("playing", 0), 0u) << title;
    EXPECT_NE(TitleTime(title), t1) << title;
    EXPECT_GT(DifferingPixels(first, second), 1000);
  }

  bool Capture(ScreenFrame* frame, const std::string& name) {
    if (!CaptureScreenX11(frame)) return false;
    KeepCapture(*frame, name);
    return true;
  }

  TempDir dir_;
  const std::string story_ = dir_ / "ovt/var/s1";
  std::unique_ptr<WebKitBrowserHost> host_;
  GtkWidget* window_ = nullptr;
};

TEST_F(StoryPageView, StoredWebmClipPlaysItsPictureMovesAndTheScriptSeesItRun) {
  ExpectClipPlays(kMutedWebm);
}

TEST_F(StoryPageView, StoredH264ClipPlaysWhereItsDecoderIsInstalled) {
  if (!CanPlay(kH264Mp4)) GTEST_SKIP() << "no H.264 decoder for GStreamer on this machine";
  ExpectClipPlays(kH264Mp4);
}

TEST_F(StoryPageView, ClipOutsideTheContentTreeStaysUnreadable) {
  // The same clip beside the content tree, in the working directory: the web process
  // sees nothing of it, so the page's video never runs.
  ASSERT_TRUE(WriteFile(dir_ / kMutedWebm.file, ReadFile(MediaFile(kMutedWebm.file))));
  Show("outside.html", VideoPage(std::string("../../../") + kMutedWebm.file, true));
  const std::string title = WaitForTitle("error", std::chrono::seconds(10));
  EXPECT_EQ(title.rfind("playing", 0), std::string::npos) << title;
  EXPECT_FALSE(Pump([&] { return Title().rfind("playing", 0) == 0; }, std::chrono::seconds(2)))
      << Title();
}

TEST_F(StoryPageView, ClipWithSoundStartsOnItsOwn) {
  ASSERT_TRUE(WriteFile(story_ + "/sound.webm", ReadFile(MediaFile("sound.webm"))));
  Show("sound.html", VideoPage("sound.webm", false));
  // The autoplay policy answers first: a refusal would be "NotAllowedError" and the video
  // would stay paused at 0. On a machine without a sound card ALSA's output cannot open
  // and GStreamer plays into a silent sink instead, so the video still runs; that a
  // speaker sounds is beyond this test.
  const std::string title = WaitForTitle("playing", std::chrono::seconds(20));
  EXPECT_EQ(title.find("NotAllowedError"), std::string::npos) << title;
  Pump([&] { return Title().find("play:ok") != std::string::npos; }, std::chrono::seconds(5));
  EXPECT_NE(Title().find("play:ok"), std::string::npos) << Title();
  EXPECT_EQ(Title().rfind("playing", 0), 0u) << Title();
}

TEST_F(StoryPageView, PageWithoutCharsetReadsAsGbkAndADeclaredCharsetIsKept) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";           // 中文 in GBK
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
  const std::string script =
      "<script>document.title='text:'+document.getElementById('t').textContent</script>";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"undeclared_gbk", "<html><body><p id=t>" + gbk + "</p>" + script + "</body></html>"},
      {"declared_utf8", "<html><head><meta charset='utf-8'></head><body><p id=t>" + utf8 + "</p>" +
                            script + "</body></html>"},
      {"declared_gbk_http_equiv",
       "<html><head><meta http-equiv='Content-Type' content='text/html; charset=gb2312'>"
       "</head><body><p id=t>" +
           gbk + "</p>" + script + "</body></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(std::string(c.name) + ".html", c.bytes);
    EXPECT_EQ(WaitForTitle("text:" + utf8, std::chrono::seconds(20)), "text:" + utf8);
  }
}

// One glyph a cell: ink (dark pixels) of each cell of a row of characters drawn black on
// white at a known place and size.
struct GlyphRow {
  std::vector<std::vector<bool>> cells;  // ink masks, kCell x kCell each
  std::vector<long> ink;                 // dark pixels a cell
};

constexpr int kCell = 96;    // CSS pixels a character cell; the page is not zoomed
constexpr int kTopRow = 40;  // first row's top

std::string GlyphRowsPage(const std::vector<std::string>& rows) {
  std::string html =
      "<html><head><meta charset='utf-8'><style>"
      "body{margin:0;background:#fff;color:#000}"
      "div{position:absolute;left:0;height:" +
      std::to_string(kCell) + "px;font-size:72px;line-height:" + std::to_string(kCell) +
      "px;white-space:nowrap}"
      "span{display:inline-block;width:" +
      std::to_string(kCell) + "px;text-align:center}</style></head><body>";
  for (size_t r = 0; r < rows.size(); ++r) {
    html += "<div style='top:" + std::to_string(kTopRow + static_cast<int>(r) * 2 * kCell) + "px" +
            (r % 2 == 1 ? ";font-weight:bold" : "") + "'>" + rows[r] + "</div>";
  }
  return html + "<script>document.title='drawn'</script></body></html>";
}

GlyphRow ReadGlyphRow(const ScreenFrame& frame, int row, int count) {
  GlyphRow result;
  const int top = kTopRow + row * 2 * kCell;
  for (int i = 0; i < count; ++i) {
    std::vector<bool> mask(kCell * kCell);
    long ink = 0;
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) {
        const uint32_t rgb = frame.RgbAt(i * kCell + x, top + y);
        const bool dark = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 128;
        mask[y * kCell + x] = dark;
        ink += dark;
      }
    }
    result.cells.push_back(std::move(mask));
    result.ink.push_back(ink);
  }
  return result;
}

long MaskDifference(const std::vector<bool>& a, const std::vector<bool>& b) {
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// Characters with no glyph come out as one and the same box; drawn by a CJK font, five
// different characters are five different shapes. The bold row draws the same characters
// with more ink.
TEST_F(StoryPageView, ChineseIsDrawnWithACjkFontInRegularAndBold) {
  const std::vector<std::string> hanzi = {"中", "文", "字", "體", "龍"};
  // Private-use characters: no font on the machine draws them, so they show the
  // missing-glyph shape; the check must tell these apart from real glyphs.
  const std::vector<std::string> missing = {"\xEE\x80\x80", "\xEE\x80\x81", "\xEE\x80\x82",
                                            "\xEE\x80\x83", "\xEE\x80\x84"};
  auto spans = [](const std::vector<std::string>& chars) {
    std::string row;
    for (const std::string& c : chars) row += "<span>" + c + "</span>";
    return row;
  };
  Show("glyphs.html", GlyphRowsPage({spans(hanzi), spans(hanzi), spans(missing)}));
  ASSERT_EQ(WaitForTitle("drawn", std::chrono::seconds(20)), "drawn");
  Pump([] { return false; }, std::chrono::milliseconds(500));
  ScreenFrame frame;
  ASSERT_TRUE(Capture(&frame, "cjk_glyphs"));
  const GlyphRow regular = ReadGlyphRow(frame, 0, 5);
  const GlyphRow bold = ReadGlyphRow(frame, 1, 5);
  const GlyphRow boxes = ReadGlyphRow(frame, 2, 5);

  // The method itself: missing glyphs are alike.
  for (int i = 1; i < 5; ++i) {
    EXPECT_LT(MaskDifference(boxes.cells[0], boxes.cells[i]), 50) << "missing glyph " << i;
  }
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("character " + hanzi[i]);
    EXPECT_GT(regular.ink[i], 300);
    EXPECT_GT(MaskDifference(regular.cells[i], boxes.cells[0]), 300);
    for (int j = i + 1; j < 5; ++j) {
      EXPECT_GT(MaskDifference(regular.cells[i], regular.cells[j]), 300) << "vs " << hanzi[j];
      EXPECT_GT(MaskDifference(bold.cells[i], bold.cells[j]), 300) << "vs " << hanzi[j];
    }
    EXPECT_GT(bold.ink[i], regular.ink[i] * 11 / 10);
  }
}

// A one-page PDF: the page is filled with red.
std::string RedPdf() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
      "<< /Length 25 >>\nstream\n1 0 0 rg 0 0 595 842 re f\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

bool Reddish(uint32_t rgb) {
  return (rgb >> 16) > 200 && ((rgb >> 8) & 0xFF) < 60 && (rgb & 0xFF) < 60;
}

TEST_F(StoryPageView, PdfStoryShowsItsDocumentWithoutTheViewersToolbar) {
  ASSERT_TRUE(WriteFile(story_ + "/red.pdf", RedPdf()));
  host_->Navigate2(FileUriOfPath(story_ + "/red.pdf"));
  ScreenFrame frame;
  auto drawn = [&] {
    return Capture(&frame, "pdf") && Reddish(frame.RgbAt(frame.width / 2, frame.height / 2));
  };
  ASSERT_TRUE(Pump(drawn, std::chrono::seconds(20)));
  Pump([] { return false; }, std::chrono::milliseconds(500));  // a toolbar would be up now
  ASSERT_TRUE(Capture(&frame, "pdf"));
  // The viewer's toolbar is a light bar across the top with its buttons; the red page
  // reaches the top edge instead.
  for (int y : {1, 10, 20, 30, 40}) {
    for (int x : {frame.width / 4, frame.width / 2, 3 * frame.width / 4}) {
      EXPECT_TRUE(Reddish(frame.RgbAt(x, y))) << x << "," << y;
    }
  }

  // A story page of its own with the viewer's names keeps its bar.
  Show("bar.html",
       "<html><body style='margin:0;background:#f00'><div id=outerContainer><div "
       "class=toolbar id=toolbarContainer style='height:100px;background:#00f'></div></div>"
       "<script>document.title='drawn'</script></body></html>");
  ASSERT_EQ(WaitForTitle("drawn", std::chrono::seconds(20)), "drawn");
  auto barShown = [&] {
    return Capture(&frame, "bar") && frame.RgbAt(frame.width / 2, 50) == 0x0000FF &&
           frame.RgbAt(frame.width / 2, 150) == 0xFF0000;
  };
  EXPECT_TRUE(Pump(barShown, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavrel::test
