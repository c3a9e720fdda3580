// What the page calls in the module: a function exported by its C name and kept by the linker.
#pragma once

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))
