// Must not compile: the controller knows no display server; the desktop's adapters plug into it.
#include "app/desktop/x11/X11Session.h"
