// What the last implementation report of this process found (for the About dialog): empty
// until a rendering context has reported itself.
#pragma once

#include <string>

struct OpenGLImplementationFacts {
    std::string version;
    std::string vendor;
    std::string renderer;
};

OpenGLImplementationFacts LastOpenGLImplementation();
void RememberOpenGLImplementation(const OpenGLImplementationFacts &facts);
