// Placeholder until the time stamp text lands.
#include "stamp/stamp_text.h"
