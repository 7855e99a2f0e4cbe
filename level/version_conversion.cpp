#include "level/version_conversion.h"

#include "level/console_message.h"

namespace tqm {
namespace {

bool unpack(LevelFile& file, LevelInfo& info, TileBlockTable& tiles) {
  const StreamSizes& infoSizes = file.streamSizes[0];
  const StreamSizes& tileSizes = file.streamSizes[2];
  return info.decode(file.packedStreams[0].get(), infoSizes.packedSize, infoSizes.unpackedSize) &&
         tiles.loadBlocks(file.packedStreams[2].get(), tileSizes.packedSize, tileSizes.unpackedSize);
}

bool rewrite(LevelFile& file, LevelInfo& info, TileBlockTable& tiles) {
  return tiles.remapTiles(info.upperTileCount) &&
         info.encode(file.packedStreams[0], file.streamSizes[0].packedSize) &&
         tiles.storeBlocks(file.packedStreams[2], file.streamSizes[2].packedSize);
}

}  // namespace

bool convert(LevelFile& levelFile, LevelInfo& levelInfo, TileBlockTable& tileBlocks) {
  if (!unpack(levelFile, levelInfo, tileBlocks)) {
    releaseAll(levelFile, levelInfo, tileBlocks);
    return false;
  }
  printMessage("Converting...\n");
  releaseBuffer(levelFile.packedStreams[0]);
  releaseBuffer(levelFile.packedStreams[2]);
  levelFile.streamSizes[0].unpackedSize = kLevelInfoSize123;
  levelInfo.ownSize = kLevelInfoSize123;
  levelFile.version = kVersion123;
  if (!rewrite(levelFile, levelInfo, tileBlocks)) {
    releaseAll(levelFile, levelInfo, tileBlocks);
    return false;
  }
  return true;
}

void releaseAll(LevelFile& levelFile, LevelInfo& levelInfo, TileBlockTable& tileBlocks) {
  levelFile.releaseStreams();
  levelInfo.releaseTileArrays();
  releaseBuffer(tileBlocks.blocks);
}

}  // namespace tqm
