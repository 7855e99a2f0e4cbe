// The package's ES module entry: import { convert } from "tqmconvert".
import api from "./index.cjs";

export const { convert, kinds, version } = api;
export default api;
