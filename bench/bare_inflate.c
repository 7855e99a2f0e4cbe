/* The floor of checking or listing levels, for the inspect benchmark: reads
 * every file whose name ends in ".tqm" below the folders named, takes the
 * CRC-32 of its four packed streams, inflates each of them, and makes the
 * one pass over the tile references that a listing makes (the distinct
 * tiles). The allocator is set up as the converter sets it up. No level
 * logic beyond finding the streams. Prints how many streams inflated and
 * how many distinct tiles the levels use. */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static long inflated;
static long distinctTiles;

static uint32_t word(const unsigned char* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static int level(const char* path, const struct stat* info, int kind, struct FTW* where) {
  (void)where;
  const size_t length = strlen(path);
  if (kind != FTW_F || length < 4 || strcasecmp(path + length - 4, ".tqm") != 0 || info->st_size < 262) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char* file = malloc((size_t)info->st_size);
  if (read(fd, file, (size_t)info->st_size) == info->st_size) {
    size_t at = 262;
    uLong crc = crc32(0, Z_NULL, 0);
    for (int k = 0; k < 4; ++k) {
      const uLong packed = word(file + 230 + 8 * k);
      uLong unpacked = word(file + 234 + 8 * k);
      if (at + packed > (size_t)info->st_size) break;
      crc = crc32(crc, file + at, (uInt)packed);
      unsigned char* plain = malloc(unpacked ? unpacked : 1);
      if (uncompress(plain, &unpacked, file + at, packed) == Z_OK) {
        ++inflated;
        if (k == 2) {
          unsigned char used[4096] = {0};
          for (uLong i = 0; i + 1 < unpacked - unpacked % 8; i += 2) {
            const unsigned tile = (plain[i] | plain[i + 1] << 8) & 4095u;
            distinctTiles += !used[tile];
            used[tile] = 1;
          }
        }
      }
      free(plain);
      at += packed;
    }
    if (crc == 1) ++inflated; /* the checksum is used */
  }
  free(file);
  close(fd);
  return 0;
}

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  for (int i = 1; i < argc; ++i) nftw(argv[i], level, 64, FTW_PHYS);
  printf("%ld streams inflated, %ld distinct tiles\n", inflated, distinctTiles);
  return 0;
}
