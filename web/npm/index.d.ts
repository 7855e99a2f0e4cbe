// Types of the tqmconvert package.

/** What became of a level, as the program's --json report words it. */
export type Kind =
  | "converted"
  | "up_to_date"
  | "already_1_23"
  | "tiles_without_number"
  | "damaged"
  | "not_a_level"
  | "cannot_open"
  | "cannot_save"
  | "out_of_memory";

export interface ConvertOptions {
  /** The level's file name (or path): the lines and the output's name use it. */
  name: string;
  /** Goes into the output's name ("castle.tqm" with "_123": "castle_123.tqm"); "" (the default) converts in place. */
  suffix?: string;
  /** Tiles drawn as others before renumbering, as --map takes them: "1500=12, 1501=13". */
  map?: string;
}

/** A tile the level uses that has no 1.23 number, with how many references use it. */
export interface BlockingTile {
  tile: number;
  references: number;
}

/** A tile the level used that was drawn as another (options.map). */
export interface Substitution {
  from: number;
  to: number;
  references: number;
}

export interface Conversion {
  kind: Kind;
  /** Where the output goes: the name under the suffix, or the name itself; "" when it is too short. */
  outputName: string;
  /** The 1.23 level file when the level converted, otherwise null. */
  bytes: Uint8Array | null;
  /** The lines the program prints for the level. */
  lines: string;
  /** Why the level was refused, as the program says it on standard error; "" when it converted. */
  cause: string;
  /** For "tiles_without_number": every tile that has no 1.23 number. */
  tiles: BlockingTile[];
  /** For "tiles_without_number": the ranges of tiles the level may use, [first, last]. */
  mayUse: Array<[number, number]>;
  substitutions: Substitution[];
}

/**
 * Converts a 1.24 level file to 1.23. Rejects with a TypeError when `bytes`
 * is not a Uint8Array or an option is not a string, and with a RangeError
 * when the suffix or the map is refused.
 */
export function convert(bytes: Uint8Array, options: ConvertOptions): Promise<Conversion>;

/** Every kind, by the library's fixed values. */
export const kinds: readonly Kind[];

/** The package's version. */
export const version: string;

declare const api: { convert: typeof convert; kinds: typeof kinds; version: typeof version };
export default api;
