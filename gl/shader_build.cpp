// Compiling, linking and destroying program variants. Both flavours run the same sequence; a
// table of entry points and message prefixes tells them apart.
#include <GL/glew.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "gl/gl_errors.h"
#include "gl/shader_programs.h"
#include "runtime/debug_report.h"

namespace {

// One flavour's GL entry points and the function names used in its messages. Lambdas adapt each
// API to a common GLuint signature, so BuildProgram and DestroyWithEntryPoints are written once
// for both flavours.
struct ShaderEntryPoints {
    const char *shaderFunction;   // "CreateShaderGLSL()"
    const char *programFunction;  // "CreateShaderProgramGLSL()"
    GLuint (*createProgram)();
    GLuint (*createShader)(GLenum type);
    void (*shaderSource)(GLuint shader, GLsizei count, const char *const *source);
    void (*compile)(GLuint shader);
    void (*shaderParameter)(GLuint shader, GLenum which, GLint *value);  // status or log length
    void (*shaderLog)(GLuint shader, GLsizei size, char *log);
    void (*attach)(GLuint program, GLuint shader);
    void (*link)(GLuint program);
    void (*programParameter)(GLuint program, GLenum which, GLint *value);
    void (*programLog)(GLuint program, GLsizei size, char *log);
    void (*detach)(GLuint program, GLuint shader);
    void (*deleteShader)(GLuint shader);
    void (*deleteProgram)(GLuint program);
    GLuint (*currentProgram)();
    void (*useProgram)(GLuint program);
    // The query enums for compile status, link status and info-log length, which differ between
    // flavours.
    GLenum compileStatus, linkStatus, logLength;
};

// Core GL 2.0 entry points. Null length pointers are passed because logs are read into buffers
// sized from the reported log length.
const ShaderEntryPoints kGLSLEntryPoints = {
    "CreateShaderGLSL()",
    "CreateShaderProgramGLSL()",
    [] { return glCreateProgram(); },
    [](GLenum type) { return glCreateShader(type); },
    [](GLuint s, GLsizei n, const char *const *src) { glShaderSource(s, n, src, nullptr); },
    [](GLuint s) { glCompileShader(s); },
    [](GLuint s, GLenum which, GLint *v) { glGetShaderiv(s, which, v); },
    [](GLuint s, GLsizei size, char *log) { glGetShaderInfoLog(s, size, nullptr, log); },
    [](GLuint p, GLuint s) { glAttachShader(p, s); },
    [](GLuint p) { glLinkProgram(p); },
    [](GLuint p, GLenum which, GLint *v) { glGetProgramiv(p, which, v); },
    [](GLuint p, GLsizei size, char *log) { glGetProgramInfoLog(p, size, nullptr, log); },
    [](GLuint p, GLuint s) { glDetachShader(p, s); },
    [](GLuint s) { glDeleteShader(s); },
    [](GLuint p) { glDeleteProgram(p); },
    [] {
        // GL_CURRENT_PROGRAM comes back as a signed integer and is converted to a program name for
        // comparison.
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        return GLuint(current);
    },
    [](GLuint p) { glUseProgram(p); },
    GL_COMPILE_STATUS,
    GL_LINK_STATUS,
    GL_INFO_LOG_LENGTH,
};

// ARB shader-object entry points. Their GLhandleARB values are cast to GLuint, and the same delete
// call serves both shaders and programs.
const ShaderEntryPoints kARBEntryPoints = {
    "CreateShaderARB()",
    "CreateShaderProgramARB()",
    [] { return GLuint(glCreateProgramObjectARB()); },
    [](GLenum type) { return GLuint(glCreateShaderObjectARB(type)); },
    [](GLuint s, GLsizei n, const char *const *src) {
        // glShaderSourceARB takes a non-const pointer to GLcharARB pointers, hence the cast.
        glShaderSourceARB(s, n, const_cast<const GLcharARB **>(src), nullptr);
    },
    [](GLuint s) { glCompileShaderARB(s); },
    [](GLuint s, GLenum which, GLint *v) { glGetObjectParameterivARB(s, which, v); },
    [](GLuint s, GLsizei size, char *log) { glGetInfoLogARB(s, size, nullptr, log); },
    [](GLuint p, GLuint s) { glAttachObjectARB(p, s); },
    [](GLuint p) { glLinkProgramARB(p); },
    [](GLuint p, GLenum which, GLint *v) { glGetObjectParameterivARB(p, which, v); },
    [](GLuint p, GLsizei size, char *log) { glGetInfoLogARB(p, size, nullptr, log); },
    [](GLuint p, GLuint s) { glDetachObjectARB(p, s); },
    [](GLuint s) { glDeleteObjectARB(s); },
    [](GLuint p) { glDeleteObjectARB(p); },
    [] { return GLuint(glGetHandleARB(GL_PROGRAM_OBJECT_ARB)); },
    [](GLuint p) { glUseProgramObjectARB(p); },
    GL_OBJECT_COMPILE_STATUS_ARB,
    GL_OBJECT_LINK_STATUS_ARB,
    GL_OBJECT_INFO_LOG_LENGTH_ARB,
};

// Null for SHADER_TYPE_NONE or any unknown flavour, which CreateShaderProgram then reports.
const ShaderEntryPoints *EntryPointsOf(int32_t flavour) {
    switch (flavour) {
        case SHADER_TYPE_GLSL: return &kGLSLEntryPoints;
        case SHADER_TYPE_ARB: return &kARBEntryPoints;
        default: return nullptr;
    }
}

const char *ShaderTypeName(GLenum type) {
    switch (type) {
        case GL_VERTEX_SHADER: return "Vertex Shader";
        case GL_FRAGMENT_SHADER: return "Fragment Shader";
        default: return "Unknown Shader Type";
    }
}

// Returns a reference so callers can write the handle field of the descriptor's flavour; any
// flavour other than ARB uses programObject.
uint32_t &ProgramId(ShaderProgramDescriptor &descriptor) {
    return descriptor.flavour == SHADER_TYPE_ARB ? descriptor.programHandle : descriptor.programObject;
}

// The format attribute lets the compiler check each call's arguments against its printf format.
bool StepFailed(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Reports a step only when GL holds an error. The message is formatted only then, truncated to 255
// characters, and any remaining error flags are drained so the next step starts clean.
bool StepFailed(const char *format, ...) {
    if (glGetError() == GL_NO_ERROR) return false;
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    DiscardOpenGLErrors();
    REPORT_DEBUG(kTitleUnexpected, "%s", message);
    return true;
}

// The reported length includes the terminating NUL, and the string is cut at the first NUL: a
// length of 12 gives 11 characters. A length of zero or less returns an empty string.
std::string ReadLog(const ShaderEntryPoints &gl, GLuint object, bool program) {
    GLint length = 0;
    (program ? gl.programParameter : gl.shaderParameter)(object, gl.logLength, &length);
    if (length <= 0) return {};
    std::string log(size_t(length), '\0');
    (program ? gl.programLog : gl.shaderLog)(object, length, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log;
}

// Creates, loads, compiles and attaches one shader, checking for GL errors after each step.
// entry.object keeps the shader even on failure, so DestroyShaderList can delete it later.
bool CompileAndAttach(const ShaderEntryPoints &gl, ShaderEntry &entry, GLuint program) {
    const char *typeName = ShaderTypeName(entry.type);
    DiscardOpenGLErrors();
    entry.object = gl.createShader(entry.type);
    if (entry.object == 0 || StepFailed("%s - Failed to create %s program object.", gl.shaderFunction, typeName)) {
        // When the object is 0 the short-circuit skips StepFailed, so this line reports the
        // failure itself.
        if (entry.object == 0 && glGetError() == GL_NO_ERROR)
            REPORT_DEBUG(kTitleUnexpected, "%s - Failed to create %s program object.", gl.shaderFunction, typeName);
        return false;
    }
    gl.shaderSource(entry.object, entry.sourceCount, entry.source);
    if (StepFailed("%s - Failed to load %s source for shader ID %d.", gl.shaderFunction, typeName, int(entry.object)))
        return false;
    gl.compile(entry.object);
    if (StepFailed("%s - Failed to compile %s source for shader ID %d.", gl.shaderFunction, typeName, int(entry.object)))
        return false;
    GLint compiled = 0;
    gl.shaderParameter(entry.object, gl.compileStatus, &compiled);
    if (StepFailed("%s - Could not get %s compilation status for shader ID %d.", gl.shaderFunction, typeName,
                   int(entry.object)))
        return false;
    // The log is read before the status is checked, so a failed compile can include it in the
    // report.
    const std::string log = ReadLog(gl, entry.object, false);
    if (StepFailed("%s - Failed to get %s compilation log for shader ID %d.", gl.shaderFunction, typeName,
                   int(entry.object)))
        return false;
    // A compile failure shows up as a status rather than a GL error, so StepFailed does not catch
    // it and it is checked here.
    if (compiled != GL_TRUE) {
        REPORT_DEBUG(kTitleUnexpected, "%s - %s failed to compile. Shader ID = %u.\nShader compilation Log: %s",
                     gl.shaderFunction, typeName, entry.object, log.c_str());
        return false;
    }
    gl.attach(program, entry.object);
    const char *kind = entry.type == GL_VERTEX_SHADER ? "vertex" : "fragment";
    // Attaching is the last step; its GL error decides the result.
    return !StepFailed("%s failed to attach %s shader %d to shader program %d", gl.programFunction, kind,
                       int(entry.object), int(program));
}

// Writes the program handle into the descriptor at once, so objects made before a failure stay
// recorded for DestroyShaderProgram to free.
bool BuildProgram(const ShaderEntryPoints &gl, ShaderProgramDescriptor &descriptor) {
    DiscardOpenGLErrors();
    const GLuint program = gl.createProgram();
    ProgramId(descriptor) = program;
    if (program == 0 || StepFailed("%s failed to create shader program %d", gl.programFunction, descriptor.name)) {
        if (program == 0) REPORT_DEBUG(kTitleUnexpected, "%s failed to create shader program %d", gl.programFunction, descriptor.name);
        return false;
    }
    // Vertex shaders are attached before fragment shaders. The first failure stops the build and
    // leaves later entries without objects, which DestroyShaderList then skips.
    for (int32_t i = 0; i < descriptor.vertexShaderCount; ++i)
        if (!CompileAndAttach(gl, descriptor.vertexShaders[i], program)) return false;
    for (int32_t i = 0; i < descriptor.fragmentShaderCount; ++i)
        if (!CompileAndAttach(gl, descriptor.fragmentShaders[i], program)) return false;
    // A link failure is a status too; only GL errors from the call itself are caught here, and the
    // status is checked below.
    gl.link(program);
    if (StepFailed("%s failed to link shader program %d", gl.programFunction, descriptor.name)) return false;
    GLint linked = 0;
    gl.programParameter(program, gl.linkStatus, &linked);
    if (StepFailed("%s Could not obtain link status for shader program %d", gl.programFunction, descriptor.name))
        return false;
    const std::string log = ReadLog(gl, program, true);
    // The link log is read whether or not linking succeeded, but it is used only in the failure
    // report.
    if (linked == GL_TRUE) return true;
    // The two flavours differ only in the report's wording; both include the variant's name, its
    // ordinal and the link log.
    if (descriptor.flavour == SHADER_TYPE_ARB)
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateShaderProgramARB() - EXT Shader Program %d, version %d failed to link. Program "
                     "Handle = %u.\nProgram link log: %s",
                     descriptor.name, descriptor.ordinal, program, log.c_str());
    else
        REPORT_DEBUG(kTitleUnexpected,
                     "CreateShaderProgramGLSL() - GLSL Shader Program %d, version %d failed to link. Program "
                     "ID = %u.\nProgram link log: %s",
                     descriptor.name, descriptor.ordinal, program, log.c_str());
    return false;
}

// Detaches and deletes the shader objects of one list.
void DestroyShaderList(const ShaderEntryPoints &gl, GLuint program, ShaderEntry *entries, int32_t count) {
    // Entries with object 0 were never created and are skipped. Detaching is skipped when the
    // program handle is 0, and each object is reset to 0, so a second destroy does nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (!entries[i].object) continue;
        if (program) gl.detach(program, entries[i].object);
        gl.deleteShader(entries[i].object);
        entries[i].object = 0;
    }
}

void DestroyWithEntryPoints(const ShaderEntryPoints &gl, ShaderProgramDescriptor &descriptor,
                            const char *listFailure) {
    // Clears stale errors so the check after both lists reports only errors from their
    // destruction.
    DiscardOpenGLErrors();
    const GLuint program = ProgramId(descriptor);
    // A program still in use is unbound first, so deleting it takes effect now instead of waiting
    // until it stops being current.
    if (program && gl.currentProgram() == program) gl.useProgram(0);
    DestroyShaderList(gl, program, descriptor.vertexShaders, descriptor.vertexShaderCount);
    DestroyShaderList(gl, program, descriptor.fragmentShaders, descriptor.fragmentShaderCount);
    // One check covers both lists; their errors are reported once with the flavour's message, and
    // the program is deleted anyway.
    if (glGetError() != GL_NO_ERROR) {
        DiscardOpenGLErrors();
        REPORT_DEBUG(kTitleUnexpected, "%s", listFailure);
    }
    if (program) gl.deleteProgram(program);
    // Zeroing the handle lets DestroyAllShaderPrograms skip this variant later without GL calls.
    ProgramId(descriptor) = 0;
}

}  // namespace

// Builds one variant of the selected list by name. created records the result, and any GL error
// still pending after the build also clears it.
bool CreateShaderProgram(ShaderState &shaders, int32_t name) {
    ShaderProgramDescriptor *descriptor = SelectedShaderProgram(shaders, name);
    // Unknown names and a state with no shader support fail before any GL call.
    if (!descriptor || shaders.flavour == SHADER_TYPE_NONE) return false;
    const ShaderEntryPoints *gl = EntryPointsOf(descriptor->flavour);
    if (!gl) {
        REPORT_DEBUG(kTitleUnexpected, "CreateShaderProgram() - Extension type %d is not recognized.",
                     descriptor->flavour);
        return false;
    }
    // On failure the partial objects stay on the descriptor until DestroyShaderProgram frees them.
    descriptor->created = BuildProgram(*gl, *descriptor);
    if (REPORT_GL_ERROR(kTitleUnexpected, "CreateShaderProgram() - Failed to create shader program %d.", name))
        descriptor->created = false;
    return descriptor->created;
}

// Frees the GL objects and marks the variant as not created. A NONE or unknown flavour returns
// with the descriptor unchanged.
void DestroyShaderProgram(ShaderState &shaders, ShaderProgramDescriptor *descriptor) {
    if (!descriptor) return;
    switch (descriptor->flavour) {
        case SHADER_TYPE_NONE:
            REPORT_DEBUG(kTitleUnexpected,
                         "DestroyShaderProgram() - Extension type SHADER_TYPE_NONE is not valid for this "
                         "function.");
            return;
        case SHADER_TYPE_GLSL:
            DestroyWithEntryPoints(kGLSLEntryPoints, *descriptor,
                                   "DestroyShaderListGLSL() - Failed to destroy GLSL shader list.");
            break;
        case SHADER_TYPE_ARB:
            DestroyWithEntryPoints(kARBEntryPoints, *descriptor,
                                   "DestroyShaderListARB() - Failed to destroy EXT shader list.");
            break;
        default:
            REPORT_DEBUG(kTitleUnexpected, "DestroyShaderProgram() - Extension type %d is not recognized.",
                         descriptor->flavour);
            return;
    }
    // Cleared so that BindActiveShaderProgram never rebinds a deleted program.
    if (shaders.active == descriptor) shaders.active = nullptr;
    descriptor->created = false;
    REPORT_GL_ERROR(kTitleUnexpected, "DestroyShaderProgram() - Failed to destroy shader program.");
}

// Destroys the variants of every available list, then empties the lists and resets the active
// pointer, leaving the state with no variants.
void DestroyAllShaderPrograms(ShaderState &shaders) {
    for (std::vector<ShaderProgramDescriptor> &list : shaders.availableLists)
        for (ShaderProgramDescriptor &descriptor : list) {
            // Variants that never had GL objects need no GL calls (and no context).
            if (descriptor.created || descriptor.programObject || descriptor.programHandle)
                DestroyShaderProgram(shaders, &descriptor);
        }
    // The lists are emptied only after every variant's GL objects have been freed above.
    shaders.availableLists.clear();
    shaders.selectedList.clear();
    shaders.active = nullptr;
}
