/*
 * Implements the OpenGL test helpers: reading BGRA pixels from a bitmap context or an X window,
 * running a private Xvfb process, and drawing the reference picture. XvfbServer supplies the
 * display name that XTestWindow connects to. A context made on that window, or a
 * ScopedBitmapContext, is the target DrawTestPicture draws into while it is current. The pixel
 * readers then feed CheckTestPicture, both with y growing downwards, and each helper type releases
 * what it made in its destructor.
 */
#include "gl_test_support.h"

#include <cerrno>

#include <GL/glew.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern char **environ;

namespace testing_support {

// Bitmap rows are stored bottom-up at four bytes a pixel, so window row y is stored row height - 1
// - y: with height 32, y = 0 reads stored row 31. x and y must lie inside the bitmap.
std::array<uint8_t, 4> BitmapPixel(const OpenGLContext &context, int32_t x, int32_t y) {
    const auto *bits = static_cast<const uint8_t *>(context.bitmapBits);
    const int32_t row = context.height - 1 - y;  // bottom-up rows
    const uint8_t *p = bits + (size_t(row) * size_t(context.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

ScopedBitmapContext::ScopedBitmapContext(int32_t width, int32_t height) {
    PixelFormatDescriptor descriptor;
    bool gpu = true;
    const int32_t format = SelectPixelFormat(NativeWindow{}, false, &descriptor, &gpu);
    // Only a generic, non-GPU format goes on to a bitmap context; finding no format or a
    // GPU-backed one leaves context_ as constructed.
    if (format == 0 || gpu) return;
    context_ = CreateBitmapContextWithBitmap(NativeWindow{}, ViewportRect{0, 0, width, height}, format, descriptor);
}

ScopedBitmapContext::~ScopedBitmapContext() {
    if (valid()) ReleaseOpenGLContext(&context_);
}

bool XvfbServer::Installed() {
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Checks each PATH entry for an executable Xvfb, using /usr/bin:/bin when PATH is unset. The
    // <= bound keeps the empty entry after a trailing colon, which is tested as /Xvfb; after the
    // last entry, start passes the size and the loop ends.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        if (access((folders.substr(start, end - start) + "/Xvfb").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

XvfbServer::XvfbServer(const char *screen) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    // Xvfb picks a free display and writes its number to the descriptor we hand it. It must not
    // reset when its last client leaves: the test's short connections would otherwise make a
    // program that connects during the reset fail ("could not connect to display").
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(pipeFds[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
                          "tcp", "-noreset", nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets the read below see end of file if Xvfb exits without
    // writing, instead of blocking.
    close(pipeFds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(pipeFds[0]);
        return;
    }
    char number[16] = {};
    ssize_t got = 0;
    // Reads at most 15 bytes, keeping a terminating zero, until the newline after the display
    // number, end of file or an error.
    while (got < ssize_t(sizeof number - 1)) {
        const ssize_t n = read(pipeFds[0], number + got, sizeof number - 1 - size_t(got));
        if (n < 0 && errno == EINTR) continue;  // a child of an earlier test ended meanwhile
        if (n <= 0) break;
        got += n;
        if (number[got - 1] == '\n') break;
    }
    close(pipeFds[0]);
    // The newline is dropped: "7\n" gives ":7". If nothing was read, display_ stays empty and
    // running() is false, while the destructor still stops the process.
    if (got > 0) display_ = ":" + std::string(number, size_t(got - (number[got - 1] == '\n')));
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

XTestWindow::XTestWindow(const std::string &display, int32_t width, int32_t height) {
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    const int screen = DefaultScreen(connection);
    const Window window = XCreateSimpleWindow(connection, RootWindow(connection, screen), 0, 0, unsigned(width),
                                              unsigned(height), 0, 0, 0);
    XMapWindow(connection, window);
    // XSync waits until the server has handled the create and map requests, so a context made next
    // finds the window mapped.
    XSync(connection, False);
    native_ = NativeWindow{connection, window};
}

XTestWindow::~XTestWindow() {
    auto *connection = static_cast<Display *>(native_.display);
    if (!connection) return;
    // The window is destroyed through the connection, so this must come before the connection is
    // closed.
    if (native_.window) XDestroyWindow(connection, native_.window);
    XCloseDisplay(connection);
}

std::array<uint8_t, 4> XTestWindow::Pixel(int32_t x, int32_t y) const {
    auto *connection = static_cast<Display *>(native_.display);
    XImage *image = XGetImage(connection, native_.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {0, 0, 0, 0};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // The low byte becomes the first element, giving the BGRA order of the other readers when the
    // visual keeps blue in the low byte.
    return {uint8_t(value & 0xFF), uint8_t((value >> 8) & 0xFF), uint8_t((value >> 16) & 0xFF), 255};
}

void DrawTestPicture(int32_t width, int32_t height) {
    const float w = float(width), h = float(height);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // Texels row by row: red, green, blue, white. With GL_NEAREST on a 64 x 32 viewport, each
    // texel fills a 16 x 16 block of the left half.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);  // texel row 0 at the top of the window
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(w / 2, 0);
    glTexCoord2f(1, 1), glVertex2f(w / 2, h);
    glTexCoord2f(0, 1), glVertex2f(0, h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);

    glEnable(GL_BLEND);
    // The blend applies to alpha too: a red texel stays red and its alpha becomes 0.5*0.5 + 1*0.5
    // = 0.75, while the clear colour turns into (0.625, 0.25, 0.375).
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 0, 0, 0.5f);
    glRectf(0, 0, w, h / 2);
    // Additive blending adds 0.25 to green and nothing to alpha: the clear colour's green 0.5
    // becomes 0.75.
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(0, 0.25f, 0, 0);
    glRectf(w / 2, h / 2, w, h);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glFinish();
}

}  // namespace testing_support
