/*
 * A program of someone else's that converts levels through the library, as
 * the library's tests build it from outside: in C99 against the installed
 * package through pkg-config, and (the same file) in C++ through CMake's
 * find_package.
 *
 *   convert_levels SUFFIX LEVEL...
 *     Converts each LEVEL, named as given, with SUFFIX ("" in place): its
 *     lines to standard output, its cause to standard error, its 1.23 level
 *     to its output name. Exits 1 when a level did not convert.
 *   convert_levels --threads LEVEL...
 *     Converts every LEVEL alone, then two at a time on two threads, and
 *     exits 1 when any bytes or outcome differ.
 *   convert_levels --options
 *     Checks the options' refusals; exits 1 on the first that is wrong.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tqmconvert/tqmconvert.h>

typedef struct file_bytes {
  unsigned char* data;
  size_t size;
} file_bytes;

static file_bytes read_file(const char* path) {
  file_bytes bytes = {NULL, 0};
  FILE* file = fopen(path, "rb");
  long length;
  if (file == NULL) return bytes;
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes.data = (unsigned char*)malloc((size_t)length + 1);
    if (bytes.data != NULL) bytes.size = fread(bytes.data, 1, (size_t)length, file);
  }
  fclose(file);
  return bytes;
}

static int convert_each(const char* suffix, int count, char** paths) {
  int failed = 0;
  int i;
  tqm_options* options = tqm_options_new();
  if (options == NULL || tqm_options_set_suffix(options, suffix) != TQM_OPTION_OK) return 2;
  for (i = 0; i < count; ++i) {
    file_bytes bytes = read_file(paths[i]);
    tqm_result* result = tqm_convert(bytes.data, bytes.size, paths[i], options);
    size_t size = 0;
    const unsigned char* level = tqm_result_level(result, &size);
    fputs(tqm_result_lines(result), stdout);
    fputs(tqm_result_cause(result), stderr);
    if (tqm_result_kind(result) == TQM_CONVERTED) {
      FILE* out = fopen(tqm_result_output_name(result), "wb");
      if (out == NULL || fwrite(level, 1, size, out) != size || fclose(out) != 0) failed = 1;
    } else {
      size_t tile;
      int number = 0;
      uint64_t references = 0;
      failed = 1;
      printf("kind: %s\n", tqm_kind_word(tqm_result_kind(result)));
      for (tile = 0; tqm_result_tile(result, tile, &number, &references); ++tile) {
        printf("tile %d: %lu references\n", number, (unsigned long)references);
      }
    }
    tqm_result_free(result);
    free(bytes.data);
  }
  tqm_options_free(options);
  return failed;
}

typedef struct conversion {
  const char* path;
  tqm_result* result;
} conversion;

static void* convert_one(void* argument) {
  conversion* work = (conversion*)argument;
  file_bytes bytes = read_file(work->path);
  work->result = tqm_convert(bytes.data, bytes.size, work->path, NULL);
  free(bytes.data);
  return NULL;
}

static int same_result(const tqm_result* a, const tqm_result* b) {
  size_t size_a = 0;
  size_t size_b = 0;
  const unsigned char* level_a = tqm_result_level(a, &size_a);
  const unsigned char* level_b = tqm_result_level(b, &size_b);
  return tqm_result_kind(a) == tqm_result_kind(b) && size_a == size_b &&
         (size_a == 0 || memcmp(level_a, level_b, size_a) == 0) &&
         strcmp(tqm_result_lines(a), tqm_result_lines(b)) == 0;
}

static int convert_on_threads(int count, char** paths) {
  int i;
  int differ = 0;
  for (i = 0; i + 1 < count; i += 2) {
    conversion alone[2];
    conversion together[2];
    pthread_t threads[2];
    int k;
    for (k = 0; k < 2; ++k) {
      alone[k].path = together[k].path = paths[i + k];
      convert_one(&alone[k]);
    }
    for (k = 0; k < 2; ++k) {
      if (pthread_create(&threads[k], NULL, convert_one, &together[k]) != 0) return 2;
    }
    for (k = 0; k < 2; ++k) {
      pthread_join(threads[k], NULL);
      if (!same_result(alone[k].result, together[k].result)) {
        fprintf(stderr, "%s: converted on two threads, it gave other bytes\n", paths[i + k]);
        differ = 1;
      }
      tqm_result_free(alone[k].result);
      tqm_result_free(together[k].result);
    }
  }
  return differ;
}

static int check_options(void) {
  tqm_options* options = tqm_options_new();
  int wrong = 0;
  if (options == NULL) return 2;
  wrong |= tqm_options_set_suffix(options, "a/b") != TQM_OPTION_BAD_SUFFIX;
  wrong |= tqm_options_set_suffix(options, "12345678901234567") != TQM_OPTION_BAD_SUFFIX;
  wrong |= tqm_options_set_suffix(options, "_123") != TQM_OPTION_OK;
  wrong |= tqm_options_draw_tile_as(options, 4096, 1) != TQM_OPTION_TILE_OUT_OF_RANGE;
  wrong |= tqm_options_draw_tile_as(options, 1500, 12) != TQM_OPTION_OK;
  wrong |= tqm_options_draw_tile_as(options, 1500, 13) != TQM_OPTION_TILE_MAPPED_TWICE;
  wrong |= tqm_options_add_map(options, "1501=13, 1500=14") != TQM_OPTION_TILE_MAPPED_TWICE;
  wrong |= tqm_options_add_map(options, "1501") != TQM_OPTION_MALFORMED_MAP;
  wrong |= tqm_options_add_map(options, "1501=13, 1502=14") != TQM_OPTION_OK;
  wrong |= tqm_options_set_suffix(NULL, "_1") != TQM_OPTION_NULL;
  wrong |= strcmp(tqm_kind_word(TQM_TILES_WITHOUT_NUMBER), "tiles_without_number") != 0;
  wrong |= strcmp(tqm_kind_word((tqm_kind)99), "") != 0;
  wrong |= strcmp(tqm_version(), TQM_EXPECTED_VERSION) != 0;
  tqm_options_free(options);
  if (wrong) fputs("an option was not taken or refused as it should be\n", stderr);
  return wrong;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--options") == 0) return check_options();
  if (argc >= 2 && strcmp(argv[1], "--threads") == 0) return convert_on_threads(argc - 2, argv + 2);
  if (argc < 2) return 2;
  return convert_each(argv[1], argc - 2, argv + 2);
}
