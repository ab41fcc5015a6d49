// Pieces shared by the story-command tests: a central server (nginx) that publishes
// stories, the documents the central server sends, the add replies, and a JPEG decoder
// for snapshots.
//
// The central server answers "/ovt/client/story.do?id=ID" with the description
// stories/ID.xml (an nginx location rule) and serves the content files below /ovt/var/.
#ifndef TAVREL_TESTS_SERVER_STORY_FIXTURE_H_
#define TAVREL_TESTS_SERVER_STORY_FIXTURE_H_

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/local_address.h"
#include "server/reply_texts.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

// A story as the central server publishes it: its start page /ID/index.htm, a background
// /ID/bg.png and the items /ID/<name>.
struct PublishedStory {
  std::string id;
  std::string page = "<html><body>story</body></html>";
  std::map<std::string, std::string> items;  // file name -> bytes
};

// The description the central server sends for story `id`: start page /id/index.htm,
// background /id/bg.png and the items /id/<name>.
inline std::string StoryDescription(const std::string& id, const std::vector<std::string>& items) {
  std::string list;
  for (const auto& name : items) list += "<item url=\"/" + id + "/" + name + "\"/>\r\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<program>\r\n<url>/" + id +
         "/index.htm</url>\r\n<background image=\"/" + id + "/bg.png\"/>\r\n<items>\r\n" + list +
         "</items>\r\n</program>\r\n";
}

class CentralServer {
 public:
  CentralServer()
      : nginx_(root_.path(),
               "location = /ovt/client/story.do { try_files /ovt/client/stories/$arg_id.xml "
               "=404; }") {}
  bool Start() { return nginx_.Start(); }
  int port() const { return nginx_.port(); }
  const std::string& root() const { return root_.path(); }

  // A story with the default page and no items.
  void Publish(const std::string& id) {
    PublishedStory s;
    s.id = id;
    Publish(s);
  }

  void Publish(const PublishedStory& s) {
    const std::string dir = root_ / ("ovt/var/" + s.id);
    MakeDirs(dir);
    MakeDirs(root_ / "ovt/client/stories");
    WriteFile(dir + "/index.htm", s.page);
    WriteFile(dir + "/bg.png", "background of " + s.id);
    std::vector<std::string> items;
    for (const auto& [name, bytes] : s.items) {
      WriteFile(dir + "/" + name, bytes);
      items.push_back(name);
    }
    WriteFile(root_ / ("ovt/client/stories/" + s.id + ".xml"), StoryDescription(s.id, items));
  }

 private:
  TempDir root_;
  Nginx nginx_;
};

// The play-control document of story `id` (start page /id/index.htm).
inline std::string PlayControlDocument(const std::string& id, int mode,
                                       const std::string& start = "00:00:00") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<play>\r\n<mode>" + std::to_string(mode) +
         "</mode>\r\n<story>" + id + "</story>\r\n<url>/" + id +
         "/index.htm</url>\r\n<runtime>10</runtime>\r\n"
         "<duration><date><activation>2020-01-01</activation><expiration>2099-12-31</expiration>"
         "</date><time><start>" +
         start +
         "</start><stop>23:59:59</stop></time></duration>\r\n"
         "<cycle enabled=\"0\"><mode>0</mode><plan><item>1</item></plan></cycle>\r\n</play>\r\n";
}

// The reply texts of this machine's terminal.
inline const ConnectionTexts& Texts() {
  static const ConnectionTexts t = ConnectionTexts::Compose(0, LookupLocalIpv4());
  return t;
}

// `reply` is `header`, a date line "%Y-%m-%d %H:%M:%S\r\n", then `text`.
inline ::testing::AssertionResult IsReply(const std::string& reply, const std::string& header,
                                          const std::string& text) {
  static const std::regex kDateLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n$)");
  const size_t dateSize = 21;
  if (reply.size() != header.size() + dateSize + text.size() ||
      reply.compare(0, header.size(), header) != 0 ||
      !std::regex_match(reply.substr(header.size(), dateSize), kDateLine) ||
      reply.compare(header.size() + dateSize, std::string::npos, text) != 0) {
    return ::testing::AssertionFailure() << "reply: [" << GbkToUtf8(reply) << "]";
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult AddSucceeded(const std::string& reply) {
  return IsReply(reply, reply::OkHeader(), Texts().AddSuccess());
}
inline ::testing::AssertionResult AddFailed(const std::string& reply) {
  return IsReply(reply, reply::ErrorHeader(), Texts().AddFailure());
}

// A POST of `body` to `path`.
inline std::string PostRequest(const std::string& body, const std::string& path = "/add.do") {
  return "POST " + path + " HTTP/1.1\r\nHost: terminal\r\nContent-Type: text/xml\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A decoded JPEG: RGB rows top to bottom.
struct DecodedJpeg {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  uint32_t RgbAt(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

// Decodes `jpeg` with libjpeg; false (never an exit) when it is not a whole JPEG image.
inline bool DecodeJpeg(const std::string& jpeg, DecodedJpeg* out) {
  struct Error {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
  };
  jpeg_decompress_struct cinfo;
  Error err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1);
  };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out->rgb[static_cast<size_t>(cinfo.output_scanline) * out->width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_SERVER_STORY_FIXTURE_H_
