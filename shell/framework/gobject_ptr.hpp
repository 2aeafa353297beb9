#pragma once

// Owning pointers for GLib, GObject and WebKit values kept as members (g_autoptr covers locals).

#include <glib-object.h>

#include <memory>

namespace tessaline::framework {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

/// Takes over a reference the caller already owns.
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace tessaline::framework
