#include "platform/x11/WindowInspector.h"

#include <xcb/res.h>

#include <algorithm>
#include <string>

namespace vantorel::x11 {
namespace {

// _KDE_NET_WM_DESKTOP_FILE may hold a path or a file name; the id is its base without ".desktop".
std::string desktopFileID(std::string value) {
    if (auto slash = value.rfind('/'); slash != std::string::npos) {
        value.erase(0, slash + 1);
    }
    constexpr std::string_view suffix = ".desktop";
    if (value.size() > suffix.size() && value.ends_with(suffix)) {
        value.resize(value.size() - suffix.size());
    }
    return value;
}

} // namespace

WindowInspector::WindowInspector(X11Connection& connection, DesktopEntries& entries)
    : connection_(connection), entries_(entries) {
    if (connection_.connected()) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_.get(), &xcb_res_id);
        hasResourceExtension_ = extension && extension->present;
    }
}

std::vector<xcb_window_t> WindowInspector::children(xcb_window_t window, xcb_window_t* parent) {
    XcbReply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), window), nullptr));
    if (!reply) {
        return {};
    }
    if (parent) {
        *parent = reply->parent;
    }
    const xcb_window_t* list = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(reply.get()));
}

bool WindowInspector::isClient(xcb_window_t window) {
    for (const char* name : {"WM_CLASS", "WM_STATE", "_NET_WM_PID"}) {
        if (connection_.property(window, connection_.atom(name), XCB_ATOM_ANY, 4)) {
            return true;
        }
    }
    return false;
}

std::optional<xcb_window_t> WindowInspector::clientBelow(xcb_window_t window, int depth) {
    for (xcb_window_t child : children(window)) {
        if (isClient(child)) {
            return child;
        }
    }
    if (depth > 0) {
        for (xcb_window_t child : children(window)) {
            if (auto client = clientBelow(child, depth - 1)) {
                return client;
            }
        }
    }
    return std::nullopt;
}

std::optional<xcb_window_t> WindowInspector::clientWindow(xcb_window_t window) {
    const xcb_window_t root = connection_.root();
    xcb_window_t current = window;
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    // Bounded: a tree deeper than this is not a desktop's.
    for (int step = 0; step < 64 && current != XCB_WINDOW_NONE && current != root; ++step) {
        if (isClient(current)) {
            return current;
        }
        xcb_window_t parent = XCB_WINDOW_NONE;
        children(current, &parent);
        if (parent == XCB_WINDOW_NONE) {
            return std::nullopt;
        }
        topLevel = current;
        current = parent;
    }
    if (topLevel == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return clientBelow(topLevel, 2);
}

std::optional<std::int32_t> WindowInspector::pid(xcb_window_t window) {
    if (hasResourceExtension_) {
        xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
            connection_.get(), xcb_res_query_client_ids(connection_.get(), 1, &wanted), nullptr));
        if (reply) {
            for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
                 xcb_res_client_id_value_next(&ids)) {
                if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                    xcb_res_client_id_value_value_length(ids.data) >= 1) {
                    const auto value = static_cast<std::int32_t>(*xcb_res_client_id_value_value(ids.data));
                    if (value >= 1) {
                        return value;
                    }
                }
            }
        }
    }
    if (auto value = connection_.cardinalProperty(window, connection_.atom("_NET_WM_PID"))) {
        const auto pid = static_cast<std::int32_t>(*value);
        if (pid >= 1) {
            return pid;
        }
    }
    return std::nullopt;
}

std::optional<AppIdentity> WindowInspector::identify(xcb_window_t client) {
    const std::optional<std::int32_t> processID = pid(client);
    if (!processID) {
        return std::nullopt;
    }
    AppIdentity identity;
    identity.pid = *processID;

    const std::vector<std::string> wmClass = connection_.textListProperty(client, XCB_ATOM_WM_CLASS);
    const std::string instance = wmClass.size() > 0 ? wmClass[0] : std::string();
    const std::string className = wmClass.size() > 1 ? wmClass[1] : std::string();

    std::string desktopID =
        connection_.textProperty(client, connection_.atom("_GTK_APPLICATION_ID")).value_or("");
    if (desktopID.empty()) {
        desktopID = desktopFileID(
            connection_.textProperty(client, connection_.atom("_KDE_NET_WM_DESKTOP_FILE")).value_or(""));
    }
    std::optional<DesktopEntries::Entry> entry;
    if (!desktopID.empty()) {
        entry = entries_.byID(desktopID);
    } else {
        entry = entries_.byStartupWMClass(className);
        if (!entry) {
            entry = entries_.byStartupWMClass(instance);
        }
        if (entry) {
            desktopID = entry->id;
        }
    }

    for (const std::string& id : {desktopID, instance, className}) {
        if (!id.empty() && std::find(identity.ids.begin(), identity.ids.end(), id) == identity.ids.end()) {
            identity.ids.push_back(id);
        }
    }
    if (!desktopID.empty()) {
        identity.bundleIdentifier = desktopID;
    } else if (!className.empty()) {
        identity.bundleIdentifier = className;
    }
    if (entry && !entry->name.empty()) {
        identity.name = entry->name;
    } else if (!className.empty()) {
        identity.name = className;
    } else {
        identity.name = "pid " + std::to_string(identity.pid);
    }
    return identity;
}

std::optional<xcb_window_t> WindowInspector::focusedClient() {
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    if (!reply || reply->focus == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    xcb_window_t focus = reply->focus;
    if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
        // Focus follows the pointer: the top-level under it has the keyboard.
        XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
            connection_.get(), xcb_query_pointer(connection_.get(), connection_.root()), nullptr));
        if (!pointer || pointer->child == XCB_WINDOW_NONE) {
            return std::nullopt;
        }
        focus = pointer->child;
    }
    return clientWindow(focus);
}

std::optional<AppIdentity> WindowInspector::applicationWithPID(std::int32_t processID) {
    std::vector<xcb_window_t> clients =
        connection_.windowListProperty(connection_.root(), connection_.atom("_NET_CLIENT_LIST"));
    if (clients.empty()) {
        for (xcb_window_t topLevel : children(connection_.root())) {
            if (isClient(topLevel)) {
                clients.push_back(topLevel);
            } else if (auto client = clientBelow(topLevel, 2)) {
                clients.push_back(*client);
            }
        }
    }
    for (xcb_window_t client : clients) {
        if (pid(client) == processID) {
            return identify(client);
        }
    }
    return std::nullopt;
}

} // namespace vantorel::x11
