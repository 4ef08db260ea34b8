#include "ui/proxy_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

#include "detect/effect_visibility.h"
#include "platform/sync.h"
#include "preview/invalidation_region.h"
#include "preview/screen_bitmaps.h"
#include "ui/dialog_events.h"
#include "ui/display_probe.h"
#include "ui/zoom_steps.h"

ProxyWindow::ProxyWindow(DialogRun &run, QWidget *parent) : QWidget(parent), run_(run) {
    setObjectName("1040");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    // The note over the splash while the stars are found: a widget of its own, so that it shows
    // on both paths (the window path's pixels belong to the render thread).
    note_ = new QLabel(this);
    note_->setObjectName("AnalysisNote");
    note_->setAlignment(Qt::AlignCenter);
    note_->setMargin(6);
    note_->setAutoFillBackground(true);
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::Window, QColor(24, 24, 28));
    notePalette.setColor(QPalette::WindowText, QColor(200, 200, 210));
    note_->setPalette(notePalette);
    note_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sized once for its longest text: a native window of the note follows a resize late.
    note_->setText("Finding the stars... 100%");
    note_->setFixedSize(note_->sizeHint() + QSize(4, 0));
    SetAnalysing(true, 0);
}

ProxyWindow::~ProxyWindow() { StopRendering(); }

bool ProxyWindow::StartRendering() {
    if (task_) return true;
    PreviewInputs inputs = run_.preview;
    inputs.width = std::max(width(), 8);
    inputs.height = std::max(height(), 8);
    // On X11 the window path is offered: the render thread gets this widget's own X window and
    // a connection of its own; the pixel-format rules decide whether it draws there (hardware)
    // or reads frames back into the screen bitmap that this window paints.
    inputs.proxyWindow = {};
    if (!inputs.forceSoftware && QGuiApplication::platformName() == "xcb") {
        renderDisplay_ = OpenRenderDisplay();
        if (renderDisplay_) {
            // Only this widget needs a window of its own; by default Qt gives one to every
            // control beside it too (some 140 X windows), which slows the first paint.
            QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
            setAttribute(Qt::WA_NativeWindow);
            inputs.proxyWindow = {renderDisplay_, static_cast<unsigned long>(winId())};
        }
    }
    inputs.forceSoftware = inputs.forceSoftware || !inputs.proxyWindow.display;
    monitorWindow_ = inputs.proxyWindow.window;
    monitor_ = MonitorOfProxyWindow(monitorWindow_);
    PublishState();
    BackgroundTaskHooks hooks;
    hooks.context = this;
    hooks.createRenderingParameterSet = Snapshot;
    hooks.frameRendered = FrameRendered;
    task_ = InitializeBackgroundTask(inputs, hooks, PreviewPoster{this, Post});
    windowPath_ = task_ && task_->GPUAcceleration;
    if (windowPath_) {
        // Qt leaves the window's pixels to the render thread; the note becomes a window of its
        // own above them.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        note_->setAttribute(Qt::WA_NativeWindow);
        note_->raise();
    } else if (!task_ || !inputs.proxyWindow.display) {
        CloseRenderDisplay(renderDisplay_);
        renderDisplay_ = nullptr;
    }
    return task_ != nullptr;
}

void ProxyWindow::ReleaseDialog() {
    if (!task_) return;
    ReleaseMainDialogInitialization(task_);
    SignalRenderingStarted(task_);
}

void ProxyWindow::StopRendering() {
    if (!task_) return;
    task_->DialogIsTerminating = true;
    RequestBackgroundTaskTermination(task_);
    DestroyBackgroundTask(task_);
    task_ = nullptr;
    CloseRenderDisplay(renderDisplay_);
    renderDisplay_ = nullptr;
}

QPaintEngine *ProxyWindow::paintEngine() const { return windowPath_ ? nullptr : QWidget::paintEngine(); }

// Render thread and workers: every message becomes an event of this window; the ones meant
// for the dialog (all but the invalidations) are handed on from the user-interface thread.
void ProxyWindow::Post(void *context, PreviewPost &&post) {
    QCoreApplication::postEvent(static_cast<ProxyWindow *>(context), new PreviewMessageEvent(std::move(post)));
}

RenderingParameterSet *ProxyWindow::Snapshot(void *context) {
    auto *self = static_cast<ProxyWindow *>(context);
    RenderingParameterSet *set = MakeRenderingParameterSet(self->task_);
    if (!set) return nullptr;
    const uint32_t sequence = set->sequenceNumber;
    {
        std::lock_guard<std::mutex> lock(self->stateMutex_);
        *set = self->state_;
    }
    set->sequenceNumber = sequence;
    set->status = 0;
    set->valid = 1;
    if (self->run_.table) set->tableChangeCount = self->run_.table->changeCount.load();
    return set;
}

void ProxyWindow::FrameRendered(void *context, const RenderingParameterSet *set, bool success) {
    if (!success) return;
    auto *self = static_cast<ProxyWindow *>(context);
    if (set) {
        std::lock_guard<std::mutex> lock(self->renderedMutex_);
        self->renderedSettings_ = set->settings;
    }
    ++self->frames_;
    // The frame was published (and its repaint asked for) before it was counted: a repaint of
    // the bitmap path after the count lets framesShown() catch up. Held back while sizing.
    if (!self->sizeMoving_.load()) Post(self, InvalidatePost{kRepaintBitmapOnly, nullptr});
}

ParameterSet ProxyWindow::lastFrameSettings() const {
    std::lock_guard<std::mutex> lock(renderedMutex_);
    return renderedSettings_;
}

// The state the render thread's next snapshot takes: copied here on the user-interface thread.
void ProxyWindow::PublishState() {
    RenderingParameterSet s;
    s.proxyRect[2] = width();
    s.proxyRect[3] = height();
    s.zoom = zoom_;
    s.scrollPosition[0] = scroll_[0];
    s.scrollPosition[1] = scroll_[1];
    s.preview = preview_ ? 1 : 0;
    s.focus = focus_ ? 1 : 0;
    s.screenStretch = stretch_ ? 1 : 0;
    if (dragValid_) {
        s.dragRect[0] = drag_.left(), s.dragRect[1] = drag_.top();
        s.dragRect[2] = drag_.right() + 1, s.dragRect[3] = drag_.bottom() + 1;
    }
    s.valid = 1;
    if (run_.parameters) s.settings = *run_.parameters;
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = s;
}

void ProxyWindow::Invalidate() {
    PublishState();
    if (task_) NewBackgroundTaskParameters(task_, OwnedRegion(CreateRectRegion({0, 0, width(), height()})));
}

void ProxyWindow::SetPreviewOn(bool on) {
    preview_ = on;
    Invalidate();
}

void ProxyWindow::SetScreenStretch(bool on) {
    stretch_ = on;
    Invalidate();
}

void ProxyWindow::SetAnalysing(bool analysing, int percent) {
    note_->setText(QString("Finding the stars... %1%").arg(percent));
    PlaceNote();
    note_->setVisible(analysing);
}

void ProxyWindow::SetNote(const QString &text) {
    note_->setText(text);
    PlaceNote();
    note_->setVisible(true);
}

void ProxyWindow::PlaceNote() {
    note_->move((width() - note_->width()) / 2, (height() - note_->height()) / 2);
}

void ProxyWindow::SetTool(int32_t tool) {
    tool_ = tool;
    UpdateCursor();
}

bool ProxyWindow::event(QEvent *e) {
    const uint32_t message = AppMessageOf(e);
    if (message == 0) return QWidget::event(e);
    if (message == DLGMSG_UPDATE_CURSOR) {
        UpdateCursor();
        return true;
    }
    if (!IsPreviewMessage(message)) return true;
    PreviewPost &post = static_cast<PreviewMessageEvent *>(e)->post;
    if (auto *invalidate = std::get_if<InvalidatePost>(&post)) {
        // The flags say, per path, whether to repaint the window now and whether to render.
        const uint32_t flags = invalidate->flags;
        if (flags & (windowPath_ ? 0x200u : 0x100u)) RefreshFrame();
        if (task_ && (flags & (windowPath_ ? 0x002u : 0x001u))) {
            PublishState();
            NewBackgroundTaskParameters(task_, std::move(invalidate->region));
        }
    } else if (onDialogMessage) {
        onDialogMessage(post);
    }
    return true;
}

void ProxyWindow::SetGeometryLocked(const QRect &geometry) {
    BackgroundTask *task = windowPath_ && geometry.size() != size() ? task_ : nullptr;
    uint32_t wait = platform::WAIT_FAILED;
    if (task) {
        platform::WaitableHandle objects[2] = {platform::AsWaitable(task->ResizeInProgressMutex),
                                               platform::AsWaitable(task->ProxyUpdateTerminateEvent)};
        wait = platform::WaitForMultipleObjects(2, objects, false, platform::kInfinite);
    }
    // The thread ending (or a failed wait) leaves nothing to hold back.
    const bool held = wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0;
    setGeometry(geometry);
    if (!held) return;
    // The X server has the new size before the next swap may come. Only the connection is
    // synchronised: processing events here could end the dialog and its render thread.
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->display())
        SyncDisplay(x11->display());
    platform::ReleaseMutex(task->ResizeInProgressMutex);
}

void ProxyWindow::BeginSizeMove() {
    sizeMoving_ = true;
    if (task_) SetSizeMoveInProgress(task_, true);
}

void ProxyWindow::EndSizeMove() {
    sizeMoving_ = false;
    if (task_ && SetSizeMoveInProgress(task_, false)) RefreshFrame();
    // Moved onto a monitor with another profile: the next frame is drawn in its colours now, not
    // at the next change of a setting.
    const MonitorHandle monitor = MonitorOfProxyWindow(monitorWindow_);
    if (task_ && monitor != monitor_) {
        monitor_ = monitor;
        Invalidate();
    }
}

// A new frame in the screen bitmap: copy it out under the bitmap mutex and repaint.
void ProxyWindow::RefreshFrame() {
    update();
    if (!task_ || windowPath_) return;
    int32_t w = 0, h = 0;
    // Frames are counted after they are published: the bitmap copied now is at least this one.
    const uint64_t rendered = frames_.load();
    if (!FrontBitmapSize(&task_->screen, &w, &h) || w <= 0 || h <= 0) return;
    QImage image(w, h, QImage::Format_RGB32);
    if (!CopyFrontBitmap(&task_->screen, image.bits(), w, h)) return;
    frame_ = image;
    shown_ = rendered;
}

void ProxyWindow::paintEvent(QPaintEvent *event) {
    if (windowPath_) {
        // The render thread paints, the frame and drag rectangle included: ask it for the region.
        const QRect r = event->rect();
        PublishState();
        if (task_) NewBackgroundTaskParameters(task_, OwnedRegion(CreateRectRegion({r.left(), r.top(), r.right() + 1, r.bottom() + 1})));
        return;
    }
    QPainter p(this);
    const QRect area = ShrunkClient();
    p.fillRect(rect(), Qt::black);
    if (!frame_.isNull()) {
        // Narrower than the bitmap: its middle part; wider: the bitmap centred.
        const int x = area.width() < frame_.width() ? 1 - (frame_.width() - area.width()) / 2
                                                    : (area.width() - frame_.width()) / 2 + 1;
        const int y = area.height() < frame_.height() ? 1 - (frame_.height() - area.height()) / 2
                                                      : (area.height() - frame_.height()) / 2 + 1;
        p.setClipRect(area);
        p.drawImage(x, y, frame_);
        p.setClipping(false);
        ++painted_;
    }
    if (dragValid_) {
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        p.drawRect(drag_.adjusted(0, 0, -1, -1));
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(drag_.adjusted(0, 0, -1, -1));
    }
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (focus_) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ProxyWindow::resizeEvent(QResizeEvent *) {
    PlaceNote();
    ClampScroll();
    Invalidate();
    if (onViewChanged) onViewChanged();
}

QSize ProxyWindow::scrollRange() const {
    if (!run_.preview.hostImage) return {0, 0};
    const double z = zoom_ / 100.0;
    const int32_t sw = int32_t(std::floor(run_.preview.hostImage->width * z + 1e-10));
    const int32_t sh = int32_t(std::floor(run_.preview.hostImage->height * z + 1e-10));
    return {std::max(0, sw - viewSize().width()), std::max(0, sh - viewSize().height())};
}

void ProxyWindow::ClampScroll() {
    const QSize range = scrollRange();
    scroll_[0] = std::clamp(scroll_[0], 0, range.width());
    scroll_[1] = std::clamp(scroll_[1], 0, range.height());
}

void ProxyWindow::ScrollTo(int32_t x, int32_t y) {
    const int32_t before[2] = {scroll_[0], scroll_[1]};
    scroll_[0] = x, scroll_[1] = y;
    ClampScroll();
    if (before[0] == scroll_[0] && before[1] == scroll_[1]) return;
    Invalidate();
    if (onViewChanged) onViewChanged();
}

void ProxyWindow::ScrollBy(int32_t dx, int32_t dy) { ScrollTo(scroll_[0] + dx, scroll_[1] + dy); }

double ProxyWindow::FitZoom() const {
    if (!run_.preview.hostImage || run_.preview.hostImage->width <= 0) return 100.0;
    const double rx = double(width() - 2) / run_.preview.hostImage->width;
    const double ry = double(height() - 2) / run_.preview.hostImage->height;
    return ClampZoom(std::min(rx, ry) * 100.0);
}

void ProxyWindow::ZoomAt(double zoom, const QPoint *at) {
    zoom = ClampZoom(zoom);
    const QPoint centre = at ? *at : QPoint(width() / 2, height() / 2);
    const QPoint image = ToImage(centre);
    zoom_ = zoom;
    const double z = zoom_ / 100.0;
    // The image point stays under the client point.
    ScrollTo(int32_t(std::lround(image.x() * z - (centre.x() - 1))), int32_t(std::lround(image.y() * z - (centre.y() - 1))));
    ClampScroll();
    UpdateCursor();
    Invalidate();
    if (onViewChanged) onViewChanged();
}

// Client point to image coordinates: minus the frame, plus the scroll position (or the centring
// offset of a small image), clamped to the scaled image, divided by the zoom.
QPoint ProxyWindow::ToImage(const QPoint &client) const {
    if (!run_.preview.hostImage) return {};
    const double z = zoom_ / 100.0;
    const int32_t sw = int32_t(std::floor(run_.preview.hostImage->width * z + 1e-10));
    const int32_t sh = int32_t(std::floor(run_.preview.hostImage->height * z + 1e-10));
    const QSize view = viewSize();
    const int32_t ox = sw < view.width() ? (view.width() - sw) / 2 : -scroll_[0];
    const int32_t oy = sh < view.height() ? (view.height() - sh) / 2 : -scroll_[1];
    const int32_t x = std::clamp(client.x() - 1 - ox, 0, std::max(0, sw - 1));
    const int32_t y = std::clamp(client.y() - 1 - oy, 0, std::max(0, sh - 1));
    return {int32_t(x / z), int32_t(y / z)};
}

QRect ProxyWindow::DragRectToImage() const {
    const QPoint a = ToImage(drag_.topLeft()), b = ToImage(drag_.bottomRight());
    return QRect(a, b);
}

int32_t ProxyWindow::EffectiveTool() const {
    const Qt::KeyboardModifiers mods = QApplication::queryKeyboardModifiers();
    if (mods & Qt::ControlModifier) return TOOL_ZOOM;
    if (property("spaceHeld").toBool()) return TOOL_PAN;
    return tool_;
}

// Shift does what Alt does on the preview: window managers take Alt with a click or drag for
// moving the window.
namespace {
bool AltOrShift(Qt::KeyboardModifiers modifiers) { return modifiers & (Qt::AltModifier | Qt::ShiftModifier); }
}  // namespace

void ProxyWindow::UpdateCursor() {
    const bool alt = AltOrShift(QApplication::queryKeyboardModifiers());
    const bool ctrl = QApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    const auto zoomCursor = [this](bool out) {
        if (out) return zoom_ <= kMinimumZoom + 1e-9 ? CURSOR_ZOOM_LIMIT : CURSOR_ZOOM_OUT;
        return zoom_ >= kMaximumZoom - 1e-9 ? CURSOR_ZOOM_LIMIT : CURSOR_ZOOM_IN;
    };
    switch (EffectiveTool()) {
        case TOOL_PAN:
            cursor_ = alt ? zoomCursor(true) : ctrl ? zoomCursor(false)
                    : mouse_ == MOUSE_PAN ? CURSOR_CLOSED_HAND : CURSOR_OPEN_HAND;
            break;
        case TOOL_ZOOM: cursor_ = zoomCursor(alt); break;
        case TOOL_HIDE: cursor_ = alt ? CURSOR_SHOW : CURSOR_HIDE; break;
        case TOOL_SHOW: cursor_ = alt ? CURSOR_HIDE : CURSOR_SHOW; break;
        case TOOL_EDIT: cursor_ = alt ? CURSOR_HIDE : CURSOR_EDIT; break;
        default: cursor_ = CURSOR_ARROW; break;
    }
    setCursor(ProxyCursorShape(cursor_));
}

void ProxyWindow::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    down_ = last_ = e->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    const bool alt = AltOrShift(e->modifiers());
    switch (EffectiveTool()) {
        case TOOL_PAN: mouse_ = alt ? MOUSE_ZOOM_OUT : MOUSE_PAN; break;
        case TOOL_ZOOM: mouse_ = alt ? MOUSE_ZOOM_OUT : MOUSE_ZOOM_IN; break;
        case TOOL_HIDE: mouse_ = alt ? MOUSE_HIDE_ALT : MOUSE_HIDE; break;
        case TOOL_SHOW: mouse_ = alt ? MOUSE_SHOW_ALT : MOUSE_SHOW; break;
        case TOOL_EDIT: mouse_ = alt ? MOUSE_EDIT_ALT : MOUSE_EDIT; break;
        default: mouse_ = MOUSE_NO_TOOL; break;
    }
    if (mouse_ == MOUSE_PAN) panTimer_.start(15, this);
    if (mouse_ >= MOUSE_ZOOM_IN && mouse_ <= MOUSE_SHOW_ALT) dragTimer_.start(100, this);
    UpdateCursor();
}

bool ProxyWindow::Dragged(const QPoint &point) const {
    const int distance = QApplication::startDragDistance();
    return std::abs(point.x() - down_.x()) > distance || std::abs(point.y() - down_.y()) > distance;
}

void ProxyWindow::UpdateDragRect(const QPoint &point) {
    const QRect old = dragValid_ ? drag_ : QRect();
    drag_ = QRect(down_, point).normalized().intersected(ShrunkClient());
    dragValid_ = true;
    update(old.united(drag_).adjusted(-1, -1, 1, 1));
    PublishState();
}

void ProxyWindow::ClearDragRect() {
    if (!dragValid_) return;
    dragValid_ = false;
    update(drag_.adjusted(-1, -1, 1, 1));
    PublishState();
}

void ProxyWindow::mouseMoveEvent(QMouseEvent *e) {
    const QPoint point = e->position().toPoint();
    // A move without the button in a button's state: its release went elsewhere.
    if (mouse_ != MOUSE_IDLE && !(e->buttons() & Qt::LeftButton)) return CancelMouseState();
    if (mouse_ >= MOUSE_ZOOM_IN && mouse_ <= MOUSE_SHOW_ALT && point != last_) {
        last_ = point;
        UpdateDragRect(point);
    } else if (mouse_ == MOUSE_PAN) {
        // Panning follows the pointer at once; the 15 ms timer keeps up while it rests.
        ScrollBy(last_.x() - point.x(), last_.y() - point.y());
        last_ = point;
    }
}

void ProxyWindow::timerEvent(QTimerEvent *e) {
    const QPoint point = mapFromGlobal(QCursor::pos());
    if (e->timerId() == dragTimer_.timerId()) {
        // Outside the area: scroll by the distance outside and move the anchor with the view.
        const QRect area = ShrunkClient();
        const int dx = point.x() < area.left() ? point.x() - area.left() : point.x() > area.right() ? point.x() - area.right() : 0;
        const int dy = point.y() < area.top() ? point.y() - area.top() : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
        if (dx == 0 && dy == 0) return;
        const QPoint before = scrollPosition();
        ScrollBy(dx, dy);
        down_ -= scrollPosition() - before;
        const QPoint clamped(std::clamp(point.x(), area.left(), area.right()), std::clamp(point.y(), area.top(), area.bottom()));
        UpdateDragRect(clamped);
    } else if (e->timerId() == panTimer_.timerId() && point != last_ && mouse_ == MOUSE_PAN) {
        ScrollBy(last_.x() - point.x(), last_.y() - point.y());
        last_ = point;
    }
}

void ProxyWindow::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const QPoint point = e->position().toPoint();
    if (mouse_ >= MOUSE_ZOOM_IN && mouse_ <= MOUSE_SHOW_ALT && point != last_) UpdateDragRect(point);
    EndMouseState(point);
}

void ProxyWindow::EndMouseState(const QPoint &point) {
    const int32_t state = mouse_;
    mouse_ = MOUSE_IDLE;
    dragTimer_.stop();
    panTimer_.stop();
    LightSourceTable *table = run_.table;
    switch (state) {
        case MOUSE_ZOOM_OUT: ZoomAt(ZoomOutStep(zoom_), &point); if (onFitChanged) onFitChanged(false); break;
        case MOUSE_ZOOM_IN:
            if (onFitChanged) onFitChanged(false);
            if (Dragged(point) && drag_.width() > 0 && drag_.height() > 0) {
                const QRect d = drag_;
                ClearDragRect();
                const double z = zoom_;
                const double factor = std::min(viewSize().width() / (d.width() / z), viewSize().height() / (d.height() / z));
                const QPoint centreImage = ToImage(d.center());
                zoom_ = ClampZoom(factor);
                const double nz = zoom_ / 100.0;
                ScrollTo(int32_t(centreImage.x() * nz - viewSize().width() / 2), int32_t(centreImage.y() * nz - viewSize().height() / 2));
                UpdateCursor();
                Invalidate();
                if (onViewChanged) onViewChanged();
            } else {
                ClearDragRect();
                ZoomAt(ZoomInStep(zoom_), &point);
            }
            break;
        case MOUSE_HIDE: case MOUSE_HIDE_ALT: case MOUSE_SHOW: case MOUSE_SHOW_ALT: {
            const int32_t mode = state - MOUSE_HIDE;
            bool changed = false;
            if (table && Dragged(point)) {
                const QRect r = DragRectToImage();
                changed = SetEffectVisibilityInRect(table, {r.left(), r.top(), r.right() + 1, r.bottom() + 1}, mode);
            } else if (table) {
                const QPoint p = ToImage(point);
                changed = SetEffectVisibilityAtPoint(table, {p.x(), p.y()}, mode, zoom_);
            }
            ClearDragRect();
            if (changed) Invalidate();
            break;
        }
        case MOUSE_EDIT: {
            const QPoint p = ToImage(point);
            const int64_t effect = table && run_.parameters
                                       ? FindEffectAtPoint(table, {p.x(), p.y()}, zoom_, run_.parameters->quantity)
                                       : -1;
            if (effect >= 0 && onEditEffect) onEditEffect(effect);
            if (effect >= 0) Invalidate();
            break;
        }
        case MOUSE_EDIT_ALT: {
            const QPoint p = ToImage(point);
            if (table && SetEffectVisibilityAtPoint(table, {p.x(), p.y()}, VISIBILITY_HIDE, zoom_)) Invalidate();
            break;
        }
        default: break;
    }
    UpdateCursor();
}

// The mouse was taken away during a drag (a message box, another window, the window hidden):
// the drag ends without its action.
void ProxyWindow::CancelMouseState() {
    if (mouse_ == MOUSE_IDLE) return;
    mouse_ = MOUSE_IDLE;
    dragTimer_.stop();
    panTimer_.stop();
    ClearDragRect();
    UpdateCursor();
}

void ProxyWindow::hideEvent(QHideEvent *e) {
    CancelMouseState();
    QWidget::hideEvent(e);
}

void ProxyWindow::changeEvent(QEvent *e) {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) CancelMouseState();
    QWidget::changeEvent(e);
}

bool ProxyWindow::SetVisibilityAt(const QPoint &client, int32_t mode) {
    if (!run_.table) return false;
    const QPoint p = ToImage(client);
    const bool changed = SetEffectVisibilityAtPoint(run_.table, {p.x(), p.y()}, mode, zoom_);
    if (changed) Invalidate();
    return changed;
}

bool ProxyWindow::SetVisibilityOfAll(int32_t mode) {
    if (!run_.table) return false;
    const bool changed = SetEffectVisibilityInRect(run_.table, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, mode);
    if (changed) Invalidate();
    return changed;
}

void ProxyWindow::mouseDoubleClickEvent(QMouseEvent *e) {
    if (EffectiveTool() == TOOL_EDIT && !AltOrShift(e->modifiers()) && run_.table) {
        const QPoint p = ToImage(e->position().toPoint());
        const int64_t effect = AddEffectAtPoint(run_.table, {p.x(), p.y()});
        if (effect >= 0) {
            if (onEditEffect) onEditEffect(effect);
            Invalidate();
        }
        return;
    }
    mousePressEvent(e);
}

void ProxyWindow::keyPressEvent(QKeyEvent *e) {
    const int32_t n = std::max(1, e->count());
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int32_t step = ctrl ? 10 * n : n;
    const QSize page = viewSize();
    switch (e->key()) {
        case Qt::Key_Left: ScrollBy(-step, 0); break;
        case Qt::Key_Right: ScrollBy(step, 0); break;
        case Qt::Key_Up: ScrollBy(0, -step); break;
        case Qt::Key_Down: ScrollBy(0, step); break;
        case Qt::Key_Home: ScrollTo(0, 0); break;
        case Qt::Key_End: ScrollTo(scrollRange().width(), scrollRange().height()); break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int32_t sign = e->key() == Qt::Key_PageUp ? -1 : 1;
            const int32_t amount = shift ? 10 * n : n * (ctrl ? page.width() : page.height());
            if (ctrl) ScrollBy(sign * amount, 0);
            else ScrollBy(0, sign * amount);
            break;
        }
        default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void ProxyWindow::focusInEvent(QFocusEvent *) {
    focus_ = true;
    update();
    Invalidate();
}

void ProxyWindow::focusOutEvent(QFocusEvent *e) {
    // Focus taken by another window or a popup during a drag takes the mouse with it.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) CancelMouseState();
    focus_ = false;
    update();
    Invalidate();
}

void ProxyWindow::contextMenuEvent(QContextMenuEvent *e) {
    if (onContextMenu) onContextMenu(e->globalPos());
}
