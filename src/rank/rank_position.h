#pragma once

// The position of a domain among result entries belongs to the service layer; this name stays for
// the code that knew it here.
#include "services/result_position.h"
