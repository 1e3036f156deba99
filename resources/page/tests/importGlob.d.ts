// The bundler's file globbing as the tests use it: program sources that may not exist yet are
// read as text when they do.
interface ImportMeta {
  glob(pattern: string, options: { query: "?raw"; import: "default"; eager: true }): Record<string, string>;
}
