// Must not compile: the devices know nothing of the controller that uses them.
#include "app/controller/ReceiverController.h"
