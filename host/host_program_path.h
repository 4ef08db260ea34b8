// The host's executable path, which tells a few hosts apart whose descriptor support differs.
#pragma once

#include <string>
#include <string_view>

// The path the host gave in the filter record, else the running program.
std::string HostProgramPath();
bool HostProgramPathContains(std::string_view part);
