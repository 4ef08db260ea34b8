// The proxy window's tool cursors, drawn once per process: open and closed hand, zoom in, zoom
// out, zoom limit, hide, show and edit.
#pragma once

#include <QCursor>

enum ProxyCursor {
    CURSOR_ARROW, CURSOR_OPEN_HAND, CURSOR_CLOSED_HAND, CURSOR_ZOOM_IN, CURSOR_ZOOM_OUT,
    CURSOR_ZOOM_LIMIT, CURSOR_HIDE, CURSOR_SHOW, CURSOR_EDIT,
};

QCursor ProxyCursorShape(ProxyCursor cursor);
