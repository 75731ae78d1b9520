#pragma once
// RAII handles for GStreamer references. Every place that takes a pointer into a handle says
// which kind of reference it holds:
//   adopt(p)  the caller already owns a reference (transfer full) and hands it over;
//   ref(p)    the caller only borrows p (transfer none); the handle adds a reference of its own;
//   sink(p)   p may carry a floating reference (a new element); the handle sinks it and owns it.
// No GStreamer reference in this program lives outside one of these.
#include <gst/gst.h>

#include <memory>
#include <utility>
#include <vector>

namespace kelumo::gst {

// How a type is referenced. GstObject and other GObject types by default; mini objects by their own.
template <typename T> struct RefOps {
    static T* ref(T* p) { return static_cast<T*>(gst_object_ref(p)); }
    static void unref(T* p) { gst_object_unref(p); }
    static T* sink(T* p) { return static_cast<T*>(gst_object_ref_sink(p)); }
};

template <typename T> struct MiniObjectOps {
    static T* ref(T* p) { return reinterpret_cast<T*>(gst_mini_object_ref(GST_MINI_OBJECT_CAST(p))); }
    static void unref(T* p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
    static T* sink(T* p) { return p; } // mini objects are never floating
};
template <> struct RefOps<GstCaps> : MiniObjectOps<GstCaps> {};
template <> struct RefOps<GstSample> : MiniObjectOps<GstSample> {};
template <> struct RefOps<GstBuffer> : MiniObjectOps<GstBuffer> {};
template <> struct RefOps<GstMessage> : MiniObjectOps<GstMessage> {};
template <> struct RefOps<GstEvent> : MiniObjectOps<GstEvent> {};

template <typename T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    ~Ref() { reset(); }

    [[nodiscard]] static Ref adopt(T* p) {
        Ref r;
        r.m_p = p;
        return r;
    }
    [[nodiscard]] static Ref ref(T* p) {
        Ref r;
        r.m_p = p ? RefOps<T>::ref(p) : nullptr;
        return r;
    }
    [[nodiscard]] static Ref sink(T* p) {
        Ref r;
        r.m_p = p ? RefOps<T>::sink(p) : nullptr;
        return r;
    }

    Ref(const Ref& o) : m_p(o.m_p ? RefOps<T>::ref(o.m_p) : nullptr) {}
    Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }

    void reset() {
        if (T* p = std::exchange(m_p, nullptr))
            RefOps<T>::unref(p);
    }
    // Gives the reference away (to a function that takes ownership).
    [[nodiscard]] T* release() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const Ref& o) const { return m_p == o.m_p; }

private:
    T* m_p = nullptr;
};

using Element = Ref<GstElement>;
using Pad = Ref<GstPad>;
using Bus = Ref<GstBus>;
using Caps = Ref<GstCaps>;
using Sample = Ref<GstSample>;
using Message = Ref<GstMessage>;
using Event = Ref<GstEvent>;
using Buffer = Ref<GstBuffer>;
using Device = Ref<GstDevice>;
using DeviceMonitor = Ref<GstDeviceMonitor>;

using ElementFactory = Ref<GstElementFactory>;

// A list whose items each carry a reference (devices from a monitor, factories from the
// registry): every item adopted into a handle, the list itself freed.
template <typename T> std::vector<Ref<T>> adoptList(GList* list) {
    std::vector<Ref<T>> out;
    for (GList* l = list; l; l = l->next)
        out.push_back(Ref<T>::adopt(static_cast<T*>(l->data)));
    g_list_free(list);
    return out;
}

// Memory GLib hands over (strings, errors, structures).
struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct StructureDeleter {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using GStr = std::unique_ptr<gchar, GFreeDeleter>;
using GErr = std::unique_ptr<GError, GErrorDeleter>;
using Structure = std::unique_ptr<GstStructure, StructureDeleter>;

// A new element from its factory, floating reference sunk, so the handle owns it whether or
// not it is added to a bin later. Null when the factory is not installed.
inline Element makeElement(const char* factory, const char* name = nullptr) {
    return Element::sink(gst_element_factory_make(factory, name));
}

} // namespace kelumo::gst
