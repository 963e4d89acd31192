#pragma once

// The service hosts belong to the service layer; this name stays for the code that knew them here.
#include "services/service_hosts.h"
