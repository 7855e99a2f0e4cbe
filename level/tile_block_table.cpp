/*
 * Inflates the tile-block stream, renumbers its references for 1.23, and deflates it again.
 * remapTiles first applies any tile map through substituteTiles, then looks for a reference in the
 * gap. Only when it finds none does it rewrite every reference with TileRemap::apply. The trailing
 * bytes after the whole blocks are never read or written by these loops.
 */
#include "level/tile_block_table.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "level/level_file.h"
#include "level/little_endian.h"
#include "level/zlib_stream.h"

namespace tqm {

Status TileBlockTable::DecodeFrom(std::span<const std::uint8_t> packed, std::uint32_t unpackedSize) {
  constexpr int kStream = kTileBlockStream;
  // A declared size that isReachableUnpackedSize rejects for this packed length is refused with
  // Z_OK before a buffer of that size is allocated.
  if (!isReachableUnpackedSize(static_cast<std::uint32_t>(packed.size()), unpackedSize)) {
    return Status::Uncompress(kStream, Z_OK);
  }
  // One byte more than declared, so that a longer stream shows as longer:
  // given no room at all, uncompress would take a one-byte stream for an
  // empty one.
  ScratchBytes inflatedData(std::size_t{unpackedSize} + 1);
  std::size_t inflated = 0;
  const Status status = inflateStream(kStream, packed, inflatedData, &inflated);
  if (!status.ok()) return status;
  // Z_OK here means zlib accepted the data but its length differs from the declared one. For a
  // declared 808, that could be 800 bytes, or 809 bytes that spill into the extra byte.
  if (inflated != unpackedSize) return Status::Uncompress(kStream, Z_OK);
  inflatedData.resize(unpackedSize);
  blocks = std::move(inflatedData);
  // Integer division: 805 bytes give 100 blocks, and the last 5 bytes lie outside every reference
  // loop.
  blockCount = unpackedSize / kBlockSize;
  return Status::OK();
}

namespace {

// References are checked and renumbered a chunk at a time, in loops without
// early exits that the compiler can vectorise.
constexpr std::size_t kRefsPerChunk = 4096;

TileRef refAt(const std::uint8_t* refs, std::size_t index) {
  return static_cast<TileRef>(decodeFixed16(refs + 2 * index));
}

// The index of the first reference in [begin, end) whose tile is in the gap,
// or `end` when there is none.
std::size_t findFirstInGap(const TileRemap& remap, const std::uint8_t* refs, std::size_t begin, std::size_t end) {
  for (std::size_t chunk = begin; chunk < end; chunk += kRefsPerChunk) {
    const std::size_t chunkEnd = std::min(end, chunk + kRefsPerChunk);
    // The whole chunk is counted without an early exit. Only a chunk that holds a gap reference is
    // scanned again, to find the first one.
    unsigned inGap = 0;
    for (std::size_t i = chunk; i < chunkEnd; ++i) inGap += remap.isInGap(refAt(refs, i));
    if (inGap == 0) continue;
    for (std::size_t i = chunk; i < chunkEnd; ++i) {
      if (remap.isInGap(refAt(refs, i))) return i;
    }
  }
  return end;
}

}  // namespace

Status TileBlockTable::remapTiles(std::int16_t upperTileCount, std::span<const TileSubstitution> map,
                                  std::vector<TileSubstitution>* used) {
  const TileRemap remap(upperTileCount);
  std::uint8_t* const refs = blocks.data();
  const std::size_t refCount = std::size_t{blockCount} * kRefsPerBlock;
  if (!map.empty()) {
    Status status = substituteTiles(remap, map, used);
    if (!status.ok()) return status;
  }
  // Scanned after substitution, so a reference the map has drawn out of the gap no longer counts.
  const std::size_t firstInGap = findFirstInGap(remap, refs, 0, refCount);
  if (firstInGap < refCount) {
    TileFault fault;
    fault.ref = refAt(refs, firstInGap);
    fault.tile = fault.ref & kTileNumberMask;
    fault.index = firstInGap;
    fault.gapStart = remap.gapStart();
    fault.upperStart = remap.upperStart();
    // Every tile the level uses in the gap, with its references.
    std::vector<std::size_t> uses(std::size_t{kTileNumberMask} + 1, 0);
    // Counting can start at firstInGap because no earlier reference is in the gap. There is one
    // counter for each 12-bit tile number.
    for (std::size_t i = firstInGap; i < refCount; ++i) {
      const TileRef ref = refAt(refs, i);
      if (remap.isInGap(ref)) ++uses[static_cast<std::size_t>(ref & kTileNumberMask)];
    }
    // Walked in tile order, so gapTiles comes out sorted by tile number.
    for (std::size_t tile = 0; tile < uses.size(); ++tile) {
      if (uses[tile] > 0) fault.gapTiles.push_back({static_cast<int>(tile), uses[tile]});
    }
    fault.tileReferences = uses[static_cast<std::size_t>(fault.tile)];
    return Status::TileWithoutNumber(fault);
  }
  // For an upper tile count of 100, upperStart is 3996. Unflagged 4000 becomes 4000 - 3072 = 928.
  // Flagged 8096 is at least 8092, so it loses 6144 to give 1952 = 928 + 1024. Flagged 4106 is
  // below 8092 but at least 3996, so it becomes 1034 = 10 + 1024.
  for (std::size_t i = 0; i < refCount; ++i) {
    encodeFixed16(refs + 2 * i, static_cast<std::uint16_t>(remap.apply(refAt(refs, i))));
  }
  return Status::OK();
}

Status TileBlockTable::substituteTiles(const TileRemap& remap, std::span<const TileSubstitution> map,
                                       std::vector<TileSubstitution>* used) {
  // drawnAs starts as the identity, so a tile without a map entry keeps its number.
  std::vector<int> drawnAs(std::size_t{kTileNumberMask} + 1);
  for (std::size_t tile = 0; tile < drawnAs.size(); ++tile) drawnAs[tile] = static_cast<int>(tile);
  for (const TileSubstitution& entry : map) drawnAs[static_cast<std::size_t>(entry.from)] = entry.to;
  std::vector<std::size_t> uses(drawnAs.size(), 0);
  std::uint8_t* const refs = blocks.data();
  const std::size_t refCount = std::size_t{blockCount} * kRefsPerBlock;
  // Uses are counted for each tile number, flag bits ignored, before anything is rewritten.
  for (std::size_t i = 0; i < refCount; ++i) ++uses[static_cast<std::size_t>(refAt(refs, i) & kTileNumberMask)];
  std::vector<TileSubstitution> drawn;
  TileFault fault;
  for (const TileSubstitution& entry : map) {
    const std::size_t references = uses[static_cast<std::size_t>(entry.from)];
    // An entry for a tile the level never references is left out of `used` and cannot refuse the
    // level.
    if (references == 0) continue;
    // needed records whether FROM itself lies in the gap, that is, whether the level converts only
    // thanks to this entry.
    drawn.push_back({entry.from, entry.to, references, remap.isInGap(static_cast<TileRef>(entry.from))});
    // With an upper tile count of 100 the gap is 924 to 3995. Mapping 5 to 1000 refuses the level,
    // while mapping 1000 to 5 does not.
    if (remap.isInGap(static_cast<TileRef>(entry.to))) fault.mapFaults.push_back(drawn.back());
  }
  // This refusal comes before any reference is rewritten. The fault names the first offending
  // entry's TO as its tile.
  if (!fault.mapFaults.empty()) {
    fault.tile = fault.mapFaults.front().to;
    fault.tileReferences = fault.mapFaults.front().references;
    fault.gapStart = remap.gapStart();
    fault.upperStart = remap.upperStart();
    return Status::TileWithoutNumber(fault);
  }
  // With no entry used, the references are left untouched and `used` is not written.
  if (drawn.empty()) return Status::OK();
  for (std::size_t i = 0; i < refCount; ++i) {
    const TileRef ref = refAt(refs, i);
    const int to = drawnAs[static_cast<std::size_t>(ref & kTileNumberMask)];
    // The flag and high bits come from the reference; only the low 12 bits take the TO.
    encodeFixed16(refs + 2 * i, static_cast<std::uint16_t>((ref & ~kTileNumberMask) | to));
  }
  if (used) *used = std::move(drawn);
  return Status::OK();
}

Status TileBlockTable::EncodeTo(ScratchBytes* packed) const { return deflateStream(kTileBlockStream, blocks, packed); }

}  // namespace tqm
