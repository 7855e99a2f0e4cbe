/*
 * tqmconvert: converting .tqm game levels from format version 1.24 to 1.23
 * in memory, as the tqmconvert program converts them.
 *
 * This is the library's public interface, for C (C99 and later) and C++.
 *
 *   tqm_result* result = tqm_convert(bytes, size, "castle.tqm", NULL);
 *   if (tqm_result_kind(result) == TQM_CONVERTED) {
 *     size_t length;
 *     const unsigned char* level = tqm_result_level(result, &length);
 *     ... write `length` bytes of `level` to tqm_result_output_name(result)
 *   } else {
 *     fputs(tqm_result_cause(result), stderr);
 *   }
 *   tqm_result_free(result);
 *
 * Threads: the library has no global state. Any number of threads may
 * convert at once; an options object or a result may be read by several
 * threads at once, and changed or freed by one while no other uses it.
 *
 * Every string is UTF-8 and ends in a NUL. No function throws, aborts or
 * keeps a pointer it was given beyond the call.
 */
#ifndef TQMCONVERT_TQMCONVERT_H
#define TQMCONVERT_TQMCONVERT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TQM_API
#elif defined(__GNUC__)
#define TQM_API __attribute__((visibility("default")))
#else
#define TQM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * What became of a level. The values are fixed: new kinds are only ever
 * added at the end. tqm_kind_word gives each kind's word, as the program's
 * --json report writes it.
 */
typedef enum tqm_kind {
  TQM_CONVERTED = 0,            /* "converted": the 1.23 level is in the result */
  TQM_UP_TO_DATE = 1,           /* "up_to_date": the program's alone (an output it left) */
  TQM_ALREADY_1_23 = 2,         /* "already_1_23": the level is a 1.23 level already */
  TQM_TILES_WITHOUT_NUMBER = 3, /* "tiles_without_number": see tqm_result_tile */
  TQM_DAMAGED = 4,              /* "damaged": truncated, a stream that does not inflate... */
  TQM_NOT_A_LEVEL = 5,          /* "not_a_level": not a level file at all */
  TQM_CANNOT_OPEN = 6,          /* "cannot_open": its name is too short to name an output */
  TQM_CANNOT_SAVE = 7,          /* "cannot_save": the program's alone (a file not written) */
  TQM_OUT_OF_MEMORY = 8         /* "out_of_memory": the conversion ran out of memory */
} tqm_kind;

/* The word for `kind`, as --json writes it; "" for a value not listed. */
TQM_API const char* tqm_kind_word(tqm_kind kind);

/* What setting an option gives. */
typedef enum tqm_option_status {
  TQM_OPTION_OK = 0,
  TQM_OPTION_BAD_SUFFIX = 1,        /* a character file names may not hold, or over 16 bytes */
  TQM_OPTION_TILE_OUT_OF_RANGE = 2, /* a tile number outside 0 to 4095 */
  TQM_OPTION_TILE_MAPPED_TWICE = 3, /* a tile drawn as another already */
  TQM_OPTION_MALFORMED_MAP = 4,     /* text that is not FROM=TO[,FROM=TO...] */
  TQM_OPTION_OUT_OF_MEMORY = 5,
  TQM_OPTION_NULL = 6 /* a null pointer where one is due */
} tqm_option_status;

/*
 * How levels are converted: where the output goes and which tiles are drawn
 * as others. A null options pointer means the defaults: the level replaces
 * itself (its output name is its own), and no tile is drawn as another.
 */
typedef struct tqm_options tqm_options;

/* New options with the defaults; null when memory ran out. */
TQM_API tqm_options* tqm_options_new(void);
TQM_API void tqm_options_free(tqm_options* options);

/*
 * The suffix of the output's name: "castle.tqm" with "_123" goes to
 * "castle_123.tqm". The empty suffix (the default) converts in place: the
 * output's name is the level's own. Up to 16 bytes, none of \ / : * ? " < >
 * (nor, on Windows, | or a control character).
 */
TQM_API tqm_option_status tqm_options_set_suffix(tqm_options* options, const char* suffix);

/*
 * Draws every reference to tile `from` as if it were tile `to` (both 1.24
 * tile numbers, 0 to 4095) before renumbering, the reference's flag bits
 * kept; a level that does not use `from` converts exactly as without it.
 */
TQM_API tqm_option_status tqm_options_draw_tile_as(tqm_options* options, int from, int to);

/*
 * The same for every entry of `map`, "FROM=TO[,FROM=TO...]" as the
 * program's --map takes it ("1500=12, 1501=13"). When an entry is refused,
 * none is added.
 */
TQM_API tqm_option_status tqm_options_add_map(tqm_options* options, const char* map);

/* What a conversion gives. Never null from tqm_convert. */
typedef struct tqm_result tqm_result;

/*
 * Converts the level `name` (its file name, or a path, which the lines and
 * the output's name use), whose file's `size` bytes are at `data`. `data`
 * may be null when `size` is 0; a null `name` is taken as "". Running out of
 * memory gives TQM_OUT_OF_MEMORY.
 */
TQM_API tqm_result* tqm_convert(const unsigned char* data, size_t size, const char* name, const tqm_options* options);

TQM_API tqm_kind tqm_result_kind(const tqm_result* result);

/* The 1.23 level's bytes and, in `*size` when `size` is not null, their
 * count; null and 0 unless the level converted. Valid until the result is
 * freed. */
TQM_API const unsigned char* tqm_result_level(const tqm_result* result, size_t* size);

/* Where the output goes: the level's name under the suffix, or its own name
 * in place; "" when the name is too short to name an output after it. */
TQM_API const char* tqm_result_output_name(const tqm_result* result);

/* The lines the program prints for the level ("Loading castle.tqm\n
 * Converting...\nConversion successful!\n", or the reason it was refused). */
TQM_API const char* tqm_result_lines(const tqm_result* result);

/* Why the level was refused or failed, as the program says it on standard
 * error ("tqmconvert: castle.tqm: ...\n"); "" when it converted. */
TQM_API const char* tqm_result_cause(const tqm_result* result);

/*
 * For TQM_TILES_WITHOUT_NUMBER: each tile the level uses that has no 1.23
 * number, in tile order, with how many references use it. Returns 0 for an
 * index past the last, 1 otherwise.
 */
TQM_API size_t tqm_result_tile_count(const tqm_result* result);
TQM_API int tqm_result_tile(const tqm_result* result, size_t index, int* tile, uint64_t* references);

/* For TQM_TILES_WITHOUT_NUMBER: the ranges of 1.24 tile numbers the level
 * may use, `first` to `last` (one or two ranges). */
TQM_API size_t tqm_result_range_count(const tqm_result* result);
TQM_API int tqm_result_range(const tqm_result* result, size_t index, int* first, int* last);

/* For a level that converted: each tile it used that was drawn as another,
 * with how many references it drew. */
TQM_API size_t tqm_result_substitution_count(const tqm_result* result);
TQM_API int tqm_result_substitution(const tqm_result* result, size_t index, int* from, int* to, uint64_t* references);

TQM_API void tqm_result_free(tqm_result* result);

/* The library's version, "MAJOR.MINOR". */
TQM_API const char* tqm_version(void);

#ifdef __cplusplus
}
#endif

#endif /* TQMCONVERT_TQMCONVERT_H */
