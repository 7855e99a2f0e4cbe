/*
 * Reads tile substitutions from text. readTileMap splits the text into entries at commas or
 * newlines, cuts comments and skips blank lines in line mode, and hands each entry to readEntry.
 * readEntry parses FROM=TO with trimmed and tileNumber, checks the range and duplicates, then
 * appends. The first faulty entry stops the reading, and entries accepted before it stay in `map`.
 */
#include "report/tile_map.h"

#include <charconv>

#include "level/tile_numbers.h"

namespace tqm {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<int> tileNumber(std::string_view text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars takes no leading spaces or '+', and the end check refuses trailing text: "12x"
  // stops at 'x', so it gives nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::string> readEntry(std::string_view entry, std::vector<TileSubstitution>* map, TileMapFault* fault) {
  const std::size_t equals = entry.find('=');
  const std::optional<int> from =
      equals == std::string_view::npos ? std::nullopt : tileNumber(trimmed(entry.substr(0, equals)));
  const std::optional<int> to =
      equals == std::string_view::npos ? std::nullopt : tileNumber(trimmed(entry.substr(equals + 1)));
  if (!from || !to) {
    *fault = TileMapFault::kMalformed;
    std::string error = "'";
    error.append(entry).append("' is not FROM=TO");
    return error;
  }
  for (const int tile : {*from, *to}) {
    if (tile < 0 || tile > kHighestTile124) {
      *fault = TileMapFault::kOutOfRange;
      std::string error = std::to_string(tile);
      error.append(" is not a 1.24 tile number (0 to 4095)");
      return error;
    }
  }
  // The scan covers entries `map` held before the call too, so a FROM already there is refused.
  for (const TileSubstitution& earlier : *map) {
    if (earlier.from == *from) {
      *fault = TileMapFault::kMappedTwice;
      std::string error = "tile ";
      error.append(std::to_string(*from)).append(" is mapped twice");
      return error;
    }
  }
  map->push_back({*from, *to, 0});
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readTileMap(std::string_view text, bool oneALine, std::vector<TileSubstitution>* map,
                                       TileMapFault* fault) {
  // Lets readEntry always write a fault without checking for null.
  TileMapFault ignored{};
  if (fault == nullptr) fault = &ignored;
  if (oneALine && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const char separator = oneALine ? '\n' : ',';
  std::size_t line = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number matches the file's line.
    ++line;
    const std::size_t end = text.find(separator);
    std::string_view entry = text.substr(0, end);
    // With no separator left, this entry is the last. A trailing separator leaves no empty entry
    // after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (oneALine) entry = entry.substr(0, entry.find('#'));
    // Also drops the '\r' of CRLF line ends.
    entry = trimmed(entry);
    // In comma mode an empty entry, as in "1=2,,3=4", is still read and refused as malformed.
    if (entry.empty() && oneALine) continue;
    if (std::optional<std::string> error = readEntry(entry, map, fault)) {
      if (!oneALine) return error;
      std::string where = "line ";
      where.append(std::to_string(line)).append(": ").append(*error);
      return where;
    }
  }
  return std::nullopt;
}

}  // namespace tqm
