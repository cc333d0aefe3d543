// Must not compile: the scan log knows nothing of the controller that feeds it.
#include "app/controller/ReceiverController.h"
