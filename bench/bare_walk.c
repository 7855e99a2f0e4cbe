/* The walk's floor, for the walk benchmark: walks the folders named, depth
 * first, each folder's entries in name order, following no link, and reads
 * the 262-byte header of every file whose name ends in ".tqm" (any case).
 * Prints how many it read. No level logic: what any walk must do. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static long headers;

static int byName(const void* a, const void* b) { return strcasecmp(*(char* const*)a + 1, *(char* const*)b + 1); }

static void walk(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == NULL) {
    close(fd);
    return;
  }
  char** names = NULL;
  unsigned char* kinds = NULL;
  size_t count = 0, capacity = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 64;
      names = realloc(names, capacity * sizeof *names);
      kinds = realloc(kinds, capacity);
    }
    names[count] = strdup(entry->d_name);
    kinds[count] = entry->d_type;
    ++count;
  }
  /* Each name sorted with its kind in front of it. */
  char** sorted = malloc((count ? count : 1) * sizeof *sorted);
  for (size_t i = 0; i < count; ++i) {
    sorted[i] = malloc(strlen(names[i]) + 2);
    sorted[i][0] = (char)kinds[i];
    strcpy(sorted[i] + 1, names[i]);
    free(names[i]);
  }
  qsort(sorted, count, sizeof *sorted, byName);
  for (size_t i = 0; i < count; ++i) {
    const char kind = sorted[i][0];
    const char* entryName = sorted[i] + 1;
    const size_t length = strlen(entryName);
    if (kind == DT_DIR) {
      walk(dirfd(dir), entryName);
    } else if (kind == DT_REG && length > 4 && strcasecmp(entryName + length - 4, ".tqm") == 0) {
      const int file = openat(dirfd(dir), entryName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (file >= 0) {
        unsigned char header[262];
        if (read(file, header, sizeof header) == (ssize_t)sizeof header) ++headers;
        close(file);
      }
    }
    free(sorted[i]);
  }
  free(sorted);
  free(names);
  free(kinds);
  closedir(dir);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) walk(AT_FDCWD, argv[i]);
  printf("%ld headers read\n", headers);
  return 0;
}
