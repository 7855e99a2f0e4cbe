#include "files/name_list.h"

#include <memory>

namespace tqm {
namespace {

// The longest list read: a million names of a thousand bytes.
constexpr std::uint64_t kLongestList = std::uint64_t{1} << 30;

Status readWholeFile(Env& env, const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::unique_ptr<ReadableFile> file;
  Status status = env.openReadable(path, &file);
  if (!status.ok()) return status;
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t start = bytes->size();
    bytes->resize(start + kChunk);
    std::size_t got = 0;
    status = file->read(bytes->data() + start, kChunk, &got);
    bytes->resize(start + got);
    if (!status.ok() || got < kChunk) return status;
    if (bytes->size() > kLongestList) return Status::TooLarge(bytes->size());
  }
}

}  // namespace

Status readNameList(Env& env, const std::string& path, bool nulSeparated, std::vector<std::string>* names) {
  std::vector<std::uint8_t> bytes;
  const Status status = path == "-" ? env.readStandardInput(kLongestList, &bytes) : readWholeFile(env, path, &bytes);
  if (!status.ok()) return status;
  const char end = nulSeparated ? '\0' : '\n';
  std::string name;
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    if (at < bytes.size() && static_cast<char>(bytes[at]) != end) {
      name.push_back(static_cast<char>(bytes[at]));
      continue;
    }
    if (!nulSeparated && name.ends_with('\r')) name.pop_back();
    if (!name.empty()) names->push_back(std::move(name));
    name.clear();
  }
  return Status::OK();
}

}  // namespace tqm
