// The snapshot's converter library, libjpgdll.so, loaded for one conversion: the library
// is opened at every snapshot and closed again, so a new converter placed next to the
// terminal is used by the next snapshot without a restart.
//
// It is looked for first in the directory of the terminal's own executable, then by the
// library search path. Its one function is
//     extern "C" int BmpToJpg(char* bmpName, char* jpgName);
// which writes the JPEG picture of the bitmap file. Its result is not used: the picture
// file itself tells whether the conversion worked.
//
// CJpegConverter owns its dlopen handle (closed when destroyed); one object belongs to
// one thread. This is the one file of the terminal that calls dlopen.
#ifndef TAVREL_SERVER_JPEG_CONVERTER_H_
#define TAVREL_SERVER_JPEG_CONVERTER_H_

#include <string>
#include <vector>

namespace tavrel {

inline constexpr char kJpegConverterLibrary[] = "libjpgdll.so";
inline constexpr char kJpegConverterFunction[] = "BmpToJpg";
// The name buffers handed to the converter hold at least this many characters: it takes
// writable `char*` names, and a converter may rely on that much room in them.
inline constexpr size_t kConverterNameCapacity = 50;

// The places tried, in order: the executable's directory + "/libjpgdll.so" (when the
// directory can be read from /proc/self/exe), then "libjpgdll.so" for the search path.
std::vector<std::string> JpegConverterCandidates();

class CJpegConverter {
 public:
  // Opens the first of `candidates` that loads and looks up "BmpToJpg" in it.
  explicit CJpegConverter(const std::vector<std::string>& candidates);
  ~CJpegConverter();
  CJpegConverter(const CJpegConverter&) = delete;
  CJpegConverter& operator=(const CJpegConverter&) = delete;

  // True when a library loaded; true when it has the function.
  bool HasLibrary() const { return handle_ != nullptr; }
  bool HasFunction() const { return function_ != nullptr; }

  // Calls BmpToJpg(bmpName, jpgName) with writable copies of the names. False (nothing
  // called) without the library or the function; true once the call has returned.
  bool Convert(const std::string& bmpName, const std::string& jpgName);

 private:
  using BmpToJpgFunction = int (*)(char*, char*);
  void* handle_ = nullptr;
  BmpToJpgFunction function_ = nullptr;
};

}  // namespace tavrel

#endif  // TAVREL_SERVER_JPEG_CONVERTER_H_
