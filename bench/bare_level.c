/* One level's floor, for the start-up benchmark: the work any converter of
 * one 1.24 level must do, and nothing else. Reads SOURCE, inflates streams 1
 * and 3, touches every tile reference once, deflates both at level 9, takes
 * the CRC-32 of the four packed streams, writes header and streams to a
 * temporary file beside OUTPUT, flushes it, renames it over OUTPUT and
 * flushes the folder, and prints the three lines a conversion prints. No
 * checks beyond what keeps it from crashing on the benchmark's own levels. */
#include <fcntl.h>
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

int main(int argc, char** argv) {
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
  for (int k = 0; k < 4; k += 2) { /* streams 1 and 3 */
    unsigned char* plain = malloc(unpacked[k] ? unpacked[k] : 1);
    uLong plainSize = unpacked[k];
    if (uncompress(plain, &plainSize, streams[k], packed[k]) != Z_OK) return 1;
    if (k == 2) {
      for (uLong i = 0; i + 1 < plainSize; i += 2) plain[i + 1] ^= 0; /* every reference read and stored */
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
    total += size;
  }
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
