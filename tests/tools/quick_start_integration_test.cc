// The quick start of the README as a test: tavrel-central on the example stories, the
// real headless terminal pointed at it, tavrelctl adding every example story, listing
// them by mode and taking a snapshot; then the content tree, the heartbeat and the picture
// are checked.
//
// The heartbeat check waits for the terminal's first beat (30 s period), at most 45 s.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

#include "platform/local_address.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace tavrel::test {
namespace {

const std::string& kExamples = ExamplesDir();

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// True when `bytes` decodes completely as a JPEG picture; `*width`, `*height` its size.
bool DecodesAsJpeg(const std::string& bytes, int* width, int* height) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
  };
  error.manager.output_message = [](j_common_ptr) {};
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  std::vector<unsigned char> row(static_cast<size_t>(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    unsigned char* rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
  }
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TEST(QuickStart, ExampleStoriesReachTheTerminalThroughTheSimulator) {
  // 1. The simulator on the examples.
  const int centralPort = FreeLoopbackPort();
  ChildProcess central;
  ASSERT_TRUE(StartExampleCentral(&central, centralPort)) << central.Output();

  // 2. A terminal pointed at it.
  TerminalOptions options;
  options.centralPort = centralPort;
  Terminal terminal(options);
  ASSERT_TRUE(terminal.Start()) << terminal.process().Output();
  const std::string address = "127.0.0.1:" + std::to_string(terminal.port());

  // 3. The example stories, the immediate one last.
  for (const char* id : {"101", "102", "201", "901"}) {
    ToolRun add = RunTool(
        "tavrelctl", {"--terminal", address, "add", kExamples + "/add/" + std::string(id) + ".xml"},
        std::chrono::seconds(120));
    ASSERT_EQ(add.status, 0) << id << ": " << add.err << add.out;
    EXPECT_NE(add.out.find("成功"), std::string::npos) << add.out;
  }

  // 4. Listed by mode, in the terminal's order.
  struct Listing {
    const char* mode;
    const char* ids;
  } listings[] = {{"0", "101\n102\n"}, {"1", "201\n"}, {"9", "901\n"}};
  for (const Listing& l : listings) {
    ToolRun list = RunTool("tavrelctl", {"--terminal", address, "list", l.mode});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, l.ids) << "mode " << l.mode;
  }

  // 5. The content tree holds every file of every story, byte for byte.
  for (const char* file :
       {"s101/index.htm", "s101/picture.png", "s102/index.htm", "s102/picture.png",
        "s201/index.htm", "s201/style.css", "s901/index.htm", "s901/style.css"}) {
    const std::string local = terminal.workDir() + "/ovt/var/" + file;
    EXPECT_TRUE(FileExists(local)) << local;
    EXPECT_EQ(ReadFile(local), ReadFile(kExamples + "/content/" + file)) << file;
  }

  // 6. The simulator sees the terminal's heartbeat (every 30 s: wait for one, bounded).
  const std::string identity = LookupLocalIpv4();
  const std::string beat = "heartbeat ip=" + identity + " id=" + identity + " peer=127.0.0.1 ";
  EXPECT_TRUE(central.WaitForOutput(beat, std::chrono::seconds(45))) << central.Output();
  std::string status =
      HttpExchange(centralPort, "GET /status HTTP/1.1\r\n\r\n", std::chrono::seconds(10));
  EXPECT_NE(status.find(beat), std::string::npos) << status;

  // 7. A snapshot that decodes as JPEG.
  TempDir out;
  ToolRun snapshot = RunTool("tavrelctl", {"--terminal", address, "snapshot", "-o", out / "s.jpg"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  int width = 0, height = 0;
  EXPECT_TRUE(DecodesAsJpeg(ReadFile(out / "s.jpg"), &width, &height));
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
}

}  // namespace
}  // namespace tavrel::test
