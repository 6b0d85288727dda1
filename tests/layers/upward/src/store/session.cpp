// A store source that reaches up into the window: the check must refuse it.
#include "frmtarnwick.h"
