// Path module: the path separator and the path list delimiter of the system the shell runs on,
// for page code that builds or splits file paths.
Object.defineProperty(window.__BRIDGE_INTERNALS__.plugins, 'path', {
  value: Object.freeze({
    sep: __TEMPLATE_path_separator__,
    delimiter: __TEMPLATE_path_delimiter__,
  }),
});
