/* One level's floor, for the start-up benchmark: the work any converter of
 * one 1.24 level must do, and nothing else. Reads SOURCE, inflates streams 1
 * and 3, lays stream 1 out as 1.23 lays it out (34,029 bytes: the four
 * per-tile arrays keep their first 1024 entries), renumbers every tile
 * reference with the converter's own formula (stored, so that no compiler
 * can drop it), deflates both at level 9, takes the CRC-32 of the four
 * packed streams, writes header and streams to a temporary file beside
 * OUTPUT, flushes it, renames it over OUTPUT and flushes the folder, and
 * prints the three lines a conversion prints. The allocator is set up as the
 * converter sets it up. No checks beyond what keeps it from crashing on the
 * benchmark's own levels. */
#include <fcntl.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static uint32_t word(const unsigned char* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static void putWord(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* The 1.24 layout's pieces that 1.23 keeps: everything before the four
 * per-tile arrays, each array's first 1024 entries (4, 1, 1 and 1 bytes an
 * entry), and everything after them. */
enum { kArrays = 8813, kRecords124 = 37485, kInfo124 = 55533, kInfo123 = 34029 };

static void layOut123(const unsigned char* info124, unsigned char* info123) {
  size_t at = 0;
  memcpy(info123, info124, kArrays);
  at = kArrays;
  const size_t entry[4] = {4, 1, 1, 1};
  size_t from = kArrays;
  for (int k = 0; k < 4; ++k) {
    memcpy(info123 + at, info124 + from, entry[k] * 1024);
    at += entry[k] * 1024;
    from += entry[k] * 4096;
  }
  memcpy(info123 + at, info124 + kRecords124, kInfo124 - kRecords124);
  /* The stream's own size, and the upper tile start that goes with the
   * upper tile count. */
  putWord(info123 + 15, kInfo123);
  const int upper = info124[11] | info124[12] << 8;
  info123[kArrays - 2] = (unsigned char)(1024 - upper);
  info123[kArrays - 1] = (unsigned char)((1024 - upper) >> 8);
}

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (argc != 3) {
    fprintf(stderr, "usage: bare_level SOURCE OUTPUT\n");
    return 2;
  }
  printf("Loading %s\n", argv[1]);
  fflush(stdout);
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0 || info.st_size < 262) return 1;
  unsigned char* file = malloc((size_t)info.st_size);
  if (read(in, file, (size_t)info.st_size) != info.st_size) return 1;
  close(in);
  uLong packed[4], unpacked[4];
  size_t at = 262;
  const unsigned char* streams[4];
  for (int k = 0; k < 4; ++k) {
    packed[k] = word(file + 230 + 8 * k);
    unpacked[k] = word(file + 234 + 8 * k);
    streams[k] = file + at;
    at += packed[k];
  }
  if (at > (size_t)info.st_size) return 1;
  printf("Converting...\n");
  fflush(stdout);
  unsigned char* rewritten[4] = {0};
  uLong rewrittenSize[4];
  int upperTileCount = 0;
  for (int k = 0; k < 4; k += 2) { /* streams 1 and 3 */
    unsigned char* plain = malloc(unpacked[k] ? unpacked[k] : 1);
    uLong plainSize = unpacked[k];
    if (uncompress(plain, &plainSize, streams[k], packed[k]) != Z_OK) return 1;
    if (k == 0) {
      if (plainSize < kInfo124) return 1;
      upperTileCount = (int16_t)(plain[11] | plain[12] << 8);
      unsigned char* info123 = malloc(kInfo123);
      layOut123(plain, info123);
      free(plain);
      plain = info123;
      plainSize = kInfo123;
    } else {
      /* Every reference renumbered as the converter renumbers it. */
      const int upperStart = 4096 - upperTileCount;
      for (uLong i = 0; i + 1 < plainSize - plainSize % 8; i += 2) {
        const int16_t ref = (int16_t)(plain[i] | plain[i + 1] << 8);
        const int flaggedUpper = ref >= upperStart + 4096;
        const int16_t lowered = (int16_t)(ref - 6144 * flaggedUpper);
        const int16_t value = (int16_t)(lowered - 3072 * (lowered >= upperStart));
        plain[i] = (unsigned char)value;
        plain[i + 1] = (unsigned char)((uint16_t)value >> 8);
      }
    }
    rewrittenSize[k] = compressBound(plainSize);
    rewritten[k] = malloc(rewrittenSize[k]);
    if (compress2(rewritten[k], &rewrittenSize[k], plain, plainSize, 9) != Z_OK) return 1;
    free(plain);
  }
  uLong crc = crc32(0, Z_NULL, 0);
  unsigned char header[262];
  memcpy(header, file, 262);
  size_t total = 262;
  for (int k = 0; k < 4; ++k) {
    const unsigned char* bytes = k % 2 == 0 ? rewritten[k] : streams[k];
    const uLong size = k % 2 == 0 ? rewrittenSize[k] : packed[k];
    crc = crc32(crc, bytes, (uInt)size);
    putWord(header + 230 + 8 * k, (uint32_t)size);
    if (k == 0) putWord(header + 234, kInfo123);
    total += size;
  }
  header[220] = 514 & 0xFF; /* version 1.23 */
  header[221] = 514 >> 8;
  putWord(header + 222, (uint32_t)total);
  putWord(header + 226, (uint32_t)crc);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.XXXXXX", argv[2]);
  const int out = mkstemp(temporary);
  if (out < 0) return 1;
  if (write(out, header, 262) != 262) return 1;
  for (int k = 0; k < 4; ++k) {
    const unsigned char* bytes = k % 2 == 0 ? rewritten[k] : streams[k];
    const uLong size = k % 2 == 0 ? rewrittenSize[k] : packed[k];
    if (write(out, bytes, size) != (ssize_t)size) return 1;
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temporary, argv[2]) != 0) return 1;
  const char* slash = strrchr(argv[2], '/');
  char folder[4096] = ".";
  if (slash != NULL) snprintf(folder, sizeof folder, "%.*s", (int)(slash - argv[2]), argv[2]);
  const int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  printf("Conversion successful!\n");
  return 0;
}
