// Loading and calling libjpgdll.so (see jpeg_converter.h). Calls dlopen, dlsym, dlclose
// and readlink.
#include "server/jpeg_converter.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>

namespace tavrel {
namespace {

// The directory of the running executable, "" when /proc/self/exe cannot be read.
std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  return exe.substr(0, slash == 0 ? 1 : slash);
}

// A writable, NUL-terminated copy of `name` of at least kConverterNameCapacity bytes.
std::vector<char> NameBuffer(const std::string& name) {
  std::vector<char> buffer(std::max(name.size() + 1, kConverterNameCapacity), '\0');
  std::copy(name.begin(), name.end(), buffer.begin());
  return buffer;
}

}  // namespace

std::vector<std::string> JpegConverterCandidates() {
  std::vector<std::string> candidates;
  const std::string dir = ExecutableDirectory();
  if (!dir.empty()) candidates.push_back((dir == "/" ? "" : dir) + "/" + kJpegConverterLibrary);
  candidates.push_back(kJpegConverterLibrary);
  return candidates;
}

CJpegConverter::CJpegConverter(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) break;
  }
  if (handle_ == nullptr) return;
  function_ = reinterpret_cast<BmpToJpgFunction>(dlsym(handle_, kJpegConverterFunction));
}

CJpegConverter::~CJpegConverter() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool CJpegConverter::Convert(const std::string& bmpName, const std::string& jpgName) {
  if (function_ == nullptr) return false;
  std::vector<char> bmp = NameBuffer(bmpName);
  std::vector<char> jpg = NameBuffer(jpgName);
  function_(bmp.data(), jpg.data());  // the picture file tells the outcome
  return true;
}

}  // namespace tavrel
