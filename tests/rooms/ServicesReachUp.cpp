// Must not compile: the desktop services know nothing of the controller that uses them.
#include "app/controller/ReceiverController.h"
