#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel::x11 {

// One connection to the X server of the core keyboard and the first screen. Opening never throws:
// a connection that could not be made, or that broke later, reports !connected() and every
// request on it fails quietly. An xcb connection may be shared between threads.
class X11Connection {
  public:
    // An empty name means $DISPLAY.
    explicit X11Connection(const std::string& displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool connected() const;
    // The xcb error code of a failed or broken connection (0 while it works).
    int errorCode() const;
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    int fileDescriptor() const;

    // Sets the XKB extension up on this connection once; false when the server lacks it.
    bool enableXkb();
    // The first event code of XKB (valid after enableXkb succeeded).
    std::uint8_t xkbEventBase() const { return xkbEventBase_; }

    // Asks for the core keyboard's XKB events of the types in `events` (XCB_XKB_EVENT_TYPE_*), all
    // their details except state notifications, which come only for the parts in `stateParts`.
    bool selectXkbEvents(std::uint16_t events, std::uint16_t stateParts = 0);

    bool hasExtension(std::string_view name);

    // Interned atoms, cached for the life of the connection; XCB_ATOM_NONE on failure.
    xcb_atom_t atom(std::string_view name);

    // A round trip: true when the server answered, so every earlier request was handled.
    bool sync();

    struct PropertyValue {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::vector<std::uint8_t> bytes;
    };
    // A window property of at most `maxBytes`; nullopt when it is missing, of another type than
    // `type` (unless XCB_ATOM_ANY) or the request failed.
    std::optional<PropertyValue> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                          std::uint32_t maxBytes = 65536);
    std::optional<std::uint32_t> cardinalProperty(xcb_window_t window, xcb_atom_t property);
    std::optional<xcb_window_t> windowProperty(xcb_window_t window, xcb_atom_t property);
    std::vector<xcb_window_t> windowListProperty(xcb_window_t window, xcb_atom_t property);
    // A text property of type STRING or UTF8_STRING, up to its first NUL.
    std::optional<std::string> textProperty(xcb_window_t window, xcb_atom_t property);
    // The NUL-separated texts of a STRING property such as WM_CLASS.
    std::vector<std::string> textListProperty(xcb_window_t window, xcb_atom_t property);

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::once_flag xkbOnce_;
    bool xkbReady_ = false;
    std::uint8_t xkbEventBase_ = 0;
    std::mutex atomMutex_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
};

// Frees a reply or event that xcb allocated with malloc.
struct FreeDeleter {
    void operator()(void* pointer) const;
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace vantorel::x11
