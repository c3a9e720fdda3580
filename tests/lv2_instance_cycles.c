/* A host that scans plug-ins or reloads sessions: loads the bundle's library, instantiates,
   activates, runs a block, cleans up and unloads it, again and again. Written in C, as hosts like
   jalv are, so that no C++ runtime of the host's own hides what the bundle's loses. Run under a
   leak checker, which must find nothing left at exit. Usage: lv2_instance_cycles LIBRARY COUNT */
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxUris = 64, kFrames = 64 };

static char* uris[kMaxUris];
static unsigned uriCount;

static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
  (void)handle;
  for (unsigned i = 0; i < uriCount; ++i) {
    if (strcmp(uris[i], uri) == 0) return i + 1;
  }
  if (uriCount == kMaxUris) return 0;
  uris[uriCount] = strdup(uri);
  return ++uriCount;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBRARY COUNT\n", argv[0]);
    return 2;
  }
  const int count = atoi(argv[2]);
  LV2_URID_Map map = {NULL, Map};
  const LV2_Feature mapFeature = {LV2_URID__map, &map};
  const LV2_Feature* features[] = {&mapFeature, NULL};
  /* The event input on an empty sequence, the audio output on a buffer; the controls left
     unconnected play their defaults. */
  static float output[kFrames];
  LV2_Atom_Sequence events = {{sizeof(LV2_Atom_Sequence_Body), Map(NULL, LV2_ATOM__Sequence)}, {0, 0}};
  for (int i = 0; i < count; ++i) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    const LV2_Descriptor* (*descriptor)(uint32_t);
    *(void**)&descriptor = dlsym(library, "lv2_descriptor");
    const LV2_Descriptor* plugin = descriptor != NULL ? descriptor(0) : NULL;
    LV2_Handle instance = plugin != NULL ? plugin->instantiate(plugin, 48000.0, "", features) : NULL;
    if (instance == NULL) {
      fprintf(stderr, "%s: no instance\n", argv[1]);
      return 1;
    }
    plugin->connect_port(instance, 0, &events);
    plugin->connect_port(instance, 1, output);
    plugin->activate(instance);
    plugin->run(instance, kFrames);
    plugin->deactivate(instance);
    plugin->cleanup(instance);
    dlclose(library);
  }
  for (unsigned i = 0; i < uriCount; ++i) free(uris[i]);
  printf("%d instances loaded, run and unloaded\n", count);
  return 0;
}
