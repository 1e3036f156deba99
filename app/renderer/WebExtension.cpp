// The page bridge's half in WebKit's web process. WebKit loads this module into every web
// process; it installs nothing yet.

#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    (void)extension;
}
