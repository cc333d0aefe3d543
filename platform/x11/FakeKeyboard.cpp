/*
 * Finds the keys held down on the XTest keyboard and releases them with fake key events. The
 * public functions work over a display connection of their own, closed on return. On it, down()
 * picks the device through fakeKeyboard() and reads its key bitmap, and release() sends the key-up
 * events.
 */
#include "platform/x11/FakeKeyboard.h"

#include "platform/x11/HeldKeysNote.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

namespace vantorel::x11::FakeKeyboard {
namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPointer = std::unique_ptr<Display, CloseDisplay>;

// Gives a null pointer unless the display opens and has both XInput 2 and XTest, so callers need
// just one check.
DisplayPointer open(const std::string& displayName) {
    DisplayPointer display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
    if (!display) {
        return display;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    // XIQueryVersion() reads these as the version the client asks for, 2.0; XTestQueryExtension()
    // then overwrites them with its own.
    int major = 2;
    int minor = 0;
    int testEvent = 0;
    int testError = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display.get(), &major, &minor) != Success ||
        !XTestQueryExtension(display.get(), &testEvent, &testError, &major, &minor)) {
        display.reset();
    }
    return display;
}

// The XTest keyboard that this client's fake key events go through: the one of the master
// keyboard paired with its pointer.
std::optional<int> fakeKeyboard(Display* display) {
    // A client that never chose one has the server's first master pointer.
    int pointer = 0;
    XIGetClientPointer(display, None, &pointer);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (devices == nullptr) {
        return std::nullopt;
    }
    std::optional<int> masterKeyboard;
    for (int i = 0; i < count; ++i) {
        // A master pointer's attachment is the id of the keyboard paired with it. While pointer is
        // 0, the first master pointer listed is used.
        if (devices[i].use == XIMasterPointer &&
            (devices[i].deviceid == pointer || (pointer == 0 && !masterKeyboard))) {
            masterKeyboard = devices[i].attachment;
        }
    }
    std::optional<int> found;
    // With several master keyboards each has its own XTest device, so both the attachment and the
    // name's ending must match.
    constexpr std::string_view suffix = " XTEST keyboard";
    for (int i = 0; i < count && masterKeyboard; ++i) {
        const std::string_view name = devices[i].name != nullptr ? devices[i].name : "";
        if (devices[i].use == XISlaveKeyboard && devices[i].attachment == *masterKeyboard &&
            name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            found = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
    return found;
}

std::vector<int> down(Display* display) {
    std::vector<int> keys;
    const std::optional<int> id = fakeKeyboard(display);
    if (!id) {
        return keys;
    }
    // The per-device state comes from the older XInput calls, which take the same device id; the
    // core key map would mix in keys of other keyboards.
    XDevice* device = XOpenDevice(display, static_cast<XID>(*id));
    if (device == nullptr) {
        return keys;
    }
    if (XDeviceState* state = XQueryDeviceState(display, device)) {
        const auto* entry = reinterpret_cast<const unsigned char*>(state->data);
        for (int i = 0; i < state->num_classes; ++i) {
            const auto* input = reinterpret_cast<const XInputClass*>(entry);
            if (input->c_class == KeyClass) {
                const auto* keyState = reinterpret_cast<const XKeyState*>(input);
                // X key codes start at 8, and each has one bit: code 38 is bit 6 of byte 4.
                for (int code = 8; code < 256; ++code) {
                    if ((static_cast<unsigned char>(keyState->keys[code / 8]) & (1u << (code % 8))) != 0) {
                        keys.push_back(code);
                    }
                }
            }
            // The class records differ in size, so each one's own length leads to the next.
            entry += input->length;
        }
        XFreeDeviceState(state);
    }
    XCloseDevice(display, device);
    return keys;
}

} // namespace

std::vector<int> keysDown(const std::string& displayName) {
    const DisplayPointer display = open(displayName);
    return display ? down(display.get()) : std::vector<int>{};
}

namespace {

std::vector<int> release(Display* display, const std::vector<int>& keys) {
    for (int code : keys) {
        XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
    }
    // Waits until the server has handled the buffered releases, so the keys are up when this
    // returns.
    XSync(display, False);
    return keys;
}

} // namespace

std::vector<int> releaseKeysDown(const std::string& displayName) {
    const DisplayPointer display = open(displayName);
    return display ? release(display.get(), down(display.get())) : std::vector<int>{};
}

std::vector<int> releaseKeysLeftDown(const std::filesystem::path& note, const std::string& displayName) {
    // With nothing noted, no display is opened at all.
    const std::vector<int> noted = HeldKeysNote::takeKeysOfAGoneRun(note);
    const DisplayPointer display = noted.empty() ? nullptr : open(displayName);
    if (!display) {
        return {};
    }
    std::vector<int> keys;
    // Only codes both noted and still down are released: with 38 and 50 noted and 50 and 64 down,
    // that is 50 alone.
    for (const int code : down(display.get())) {
        if (std::find(noted.begin(), noted.end(), code) != noted.end()) {
            keys.push_back(code);
        }
    }
    return release(display.get(), keys);
}

} // namespace vantorel::x11::FakeKeyboard
