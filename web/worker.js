// The Web Worker's own script, after the converter module: converts one level
// a message, so that the page never waits on a conversion.
const converterReady = createConverter();

// The suffix rules, from the same C++ as the console program's, for the page.
converterReady.then((converter) => postMessage({
  rules: {
    forbidden: converter.UTF8ToString(converter._tqm_forbidden_suffix_characters()),
    maxBytes: converter._tqm_max_suffix_length(),
    refusal: converter.UTF8ToString(converter._tqm_suffix_refusal()).trim().replace("\n", " "),
  },
}));

function withString(converter, text, use) {
  const size = converter.lengthBytesUTF8(text) + 1;
  const pointer = converter._malloc(size);
  converter.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    converter._free(pointer);
  }
}

onmessage = async (event) => {
  const converter = await converterReady;
  const { batch, index, name, bytes, suffix } = event.data;
  const input = converter._malloc(Math.max(bytes.length, 1));
  converter.HEAPU8.set(bytes, input);
  const converted = withString(converter, name, (namePointer) =>
    withString(converter, suffix, (suffixPointer) =>
      converter._tqm_convert(input, bytes.length, namePointer, suffixPointer)));
  converter._free(input);
  const lines = converter.UTF8ToString(converter._tqm_lines());
  const cause = converter.UTF8ToString(converter._tqm_cause());
  const outputName = converter.UTF8ToString(converter._tqm_output_name());
  const already123 = converter._tqm_tally() === 1;
  const start = converter._tqm_output_data();
  const data = converter.HEAPU8.slice(start, start + converter._tqm_output_size());
  postMessage({ batch, index, converted: converted === 1, already123, lines, cause, outputName, data }, [data.buffer]);
};
