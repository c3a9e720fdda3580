// The UI library's one exported symbol, lv2ui_descriptor, and its entry points: the view in our
// own X11 window, embedded in the host's parent window, pumped from the host's idle callback.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>
#include <vector>

#include "lv2/synth_plugin.h"
#include "lv2/ui/instrument_view.h"
#include "lv2/ui/path_message.h"
#include "lv2/ui/x11_window.h"

namespace {

constexpr double kDefaultRate = 48000.0;

struct Ui {
  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  const LV2UI_Request_Value* request;
  const LV2_URID_Map* map;
  InstrumentView view;
  X11Window window;
  NotifyUris uris{};
  LV2_URID eventTransfer = 0;  // 0: no map, no reports

  Ui(double rate, double scale, LV2UI_Write_Function w, LV2UI_Controller c, const LV2UI_Request_Value* r,
     const LV2_URID_Map* m)
      : write(w),
        controller(c),
        request(r),
        map(m),
        view(rate, scale, &Ui::Write, this, r != nullptr && m != nullptr) {
    if (m != nullptr) {
      uris = MapNotifyUris(m);
      eventTransfer = m->map(m->handle, LV2_ATOM__eventTransfer);
    }
  }

  // A patch:Get to the plug-in's event input: it answers with the tuning files' names.
  void AskNames() {
    if (eventTransfer == 0) {
      return;
    }
    alignas(LV2_Atom) uint8_t buffer[64];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame frame;
    const LV2_Atom_Forge_Ref get = lv2_atom_forge_object(&forge, &frame, 0, uris.patchGet);
    lv2_atom_forge_pop(&forge, &frame);
    if (get != 0) {
      const auto* atom = lv2_atom_forge_deref(&forge, get);
      write(controller, kPortEvents, lv2_atom_total_size(atom), eventTransfer, atom);
    }
  }

  static void Write(void* context, uint32_t port, float value) {
    auto* ui = static_cast<Ui*>(context);
    ui->write(ui->controller, port, sizeof(float), 0, &value);
  }
};

struct UiFeatures {
  void* parent = nullptr;
  const LV2UI_Resize* resize = nullptr;
  const LV2UI_Request_Value* request = nullptr;
  const LV2_URID_Map* map = nullptr;
  double rate = kDefaultRate;
  double scale = 0.0;  // 0: none given
};

// The options a host may give: its sample rate and its scale factor, either as float or double.
void ReadOptions(const LV2_Options_Option* options, const LV2_URID_Map* map, UiFeatures& found) {
  if (options == nullptr || map == nullptr) {
    return;
  }
  const LV2_URID rate = map->map(map->handle, LV2_PARAMETERS__sampleRate);
  const LV2_URID scale = map->map(map->handle, LV2_UI__scaleFactor);
  const LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
  const LV2_URID atomDouble = map->map(map->handle, LV2_ATOM__Double);
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
    double v = 0.0;
    if (o->type == atomFloat && o->size == sizeof(float)) {
      v = *static_cast<const float*>(o->value);
    } else if (o->type == atomDouble && o->size == sizeof(double)) {
      v = *static_cast<const double*>(o->value);
    } else {
      continue;
    }
    if (o->key == rate) found.rate = v;
    if (o->key == scale) found.scale = v;
  }
}

UiFeatures FindFeatures(const LV2_Feature* const* features) {
  UiFeatures found;
  const LV2_Options_Option* options = nullptr;
  const LV2_URID_Map* map = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_UI__parent) == 0) {
      found.parent = features[i]->data;
    } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
      found.resize = static_cast<const LV2UI_Resize*>(features[i]->data);
    } else if (std::strcmp(uri, LV2_OPTIONS__options) == 0) {
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
    } else if (std::strcmp(uri, LV2_URID__map) == 0) {
      map = static_cast<const LV2_URID_Map*>(features[i]->data);
    } else if (std::strcmp(uri, LV2_UI__requestValue) == 0) {
      found.request = static_cast<const LV2UI_Request_Value*>(features[i]->data);
    }
  }
  found.map = map;
  ReadOptions(options, map, found);
  return found;
}

// [UI thread] the host's parent window, or a top-level window of our own without one.
LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0 || write == nullptr) {
    return nullptr;
  }
  const UiFeatures found = FindFeatures(features);
  const double scale = found.scale > 0.0 ? found.scale : X11Window::ScreenScale();
  auto* ui = new (std::nothrow) Ui(found.rate, scale, write, controller, found.request, found.map);
  if (ui == nullptr) {
    return nullptr;
  }
  if (!ui->window.Open(reinterpret_cast<unsigned long>(found.parent), &ui->view)) {
    delete ui;
    return nullptr;
  }
  if (found.resize != nullptr) {
    found.resize->ui_resize(found.resize->handle, ui->view.PixelWidth(), ui->view.PixelHeight());
  }
  ui->AskNames();
  *widget = reinterpret_cast<LV2UI_Widget>(ui->window.Id());
  return ui;
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

// [UI thread] a control port's value from the host (automation, a preset, the plug-in's state), or
// an event of the plug-in's notify port.
void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  auto* ui = static_cast<Ui*>(handle);
  if (format == 0 && size == sizeof(float) && buffer != nullptr) {
    ui->view.SetPort(port, *static_cast<const float*>(buffer));
  } else if (port == kPortNotify && format != 0 && format == ui->eventTransfer) {
    ui->view.Meter().Receive(buffer, size, ui->uris);
  }
}

// [UI thread] a file chosen in the window's own chooser, to the plug-in as the host's dialog would
// send it. Without the URID map it cannot be named, and is dropped.
void SendChosenFile(Ui* ui) {
  FilePanel::Choice choice;
  if (!ui->view.TakeChosenFile(&choice) || ui->map == nullptr) return;
  // Room for a path up to the plug-in's longest, and the message around it.
  std::vector<uint8_t> message(SynthPlugin::kLongestPath + 64);
  const uint32_t size = ForgePathSet(message.data(), static_cast<uint32_t>(message.size()), ui->map,
                                     choice.parameterUri, choice.path.c_str());
  if (size == 0) return;
  const LV2_URID transfer = ui->map->map(ui->map->handle, LV2_ATOM__eventTransfer);
  ui->write(ui->controller, kPortEvents, size, transfer, message.data());
}

// [UI thread] the window's events, then the host's file dialog if a button asked for one: outside
// the event handling, since the host's dialog may run an event loop that calls this again.
int Idle(LV2UI_Handle handle) {
  auto* ui = static_cast<Ui*>(handle);
  const bool open = ui->window.Pump();
  if (const char* parameter = ui->view.TakeFileRequest(); parameter != nullptr && ui->request != nullptr) {
    const LV2_URID key = ui->map->map(ui->map->handle, parameter);
    ui->request->request(ui->request->handle, key, 0, nullptr);
  }
  SendChosenFile(ui);
  return open ? 0 : 1;
}

const LV2UI_Idle_Interface kIdle = {Idle};

const void* ExtensionData(const char* uri) {
  return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
