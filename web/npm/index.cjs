// The package's CommonJS entry: require("tqmconvert").
"use strict";
const createModule = require("./tqmconvert_module.cjs");
const { makeConverterApi } = require("./converter_api.cjs");
const { version } = require("./package.json");

const { convert, kinds } = makeConverterApi(createModule);
module.exports = { convert, kinds, version };
