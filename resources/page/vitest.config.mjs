// Tests run in Node without a DOM: the page's logic takes its window, timers and bridge as
// values, so fakes stand in for them. The program's API sources and the device classes' tables of
// fixed answers are readable to the tests that compare the page's bridge names with them.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = (path) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  server: {
    fs: { allow: [here("."), here("../../app/api"), here("../../devicelib/sysex1"), here("../../devicelib/sysex2")] },
  },
  test: {
    environment: "node",
    include: ["tests/**/*.test.ts"],
  },
});
