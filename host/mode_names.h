// Names of the host's image modes, as the log prints them.
#pragma once

const char *HostModeName(int imageMode);
