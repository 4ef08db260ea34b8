// The preview control of the main dialog ("ProxyDisplay", control 1040): owns the render
// thread for its lifetime, turns every reason to refresh into a request for the render thread,
// paints the published screen bitmap, and runs the tools (pan, zoom, hide, show, edit) with
// their cursors, keys and drag rectangles. The view (zoom and scroll position) lives here; the
// dialog shows it in its zoom text and scroll bars.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>

#include "color/display_profile.h"
#include "effects/rendering_parameters.h"
#include "preview/background_task.h"
#include "ui/dialog_run.h"
#include "ui/proxy_cursors.h"

enum ProxyTool : int32_t { TOOL_NONE = 0, TOOL_PAN = 1, TOOL_ZOOM = 2, TOOL_HIDE = 3, TOOL_SHOW = 4, TOOL_EDIT = 5 };

enum MouseState : int32_t {
    MOUSE_IDLE = 0, MOUSE_NO_TOOL = 1, MOUSE_ZOOM_OUT = 2, MOUSE_PAN = 4, MOUSE_ZOOM_IN = 5,
    MOUSE_HIDE = 6, MOUSE_HIDE_ALT = 7, MOUSE_SHOW = 8, MOUSE_SHOW_ALT = 9, MOUSE_EDIT = 10,
    MOUSE_EDIT_ALT = 11,
};

class QLabel;

class ProxyWindow : public QWidget {
public:
    ProxyWindow(DialogRun &run, QWidget *parent);
    ~ProxyWindow() override;

    // Starts the render thread (after the dialog has placed the window).
    bool StartRendering();
    void StopRendering();
    // The dialog has finished initialising: rendering may begin.
    void ReleaseDialog();

    // Queues a rendering of the current state (settings, view, preview flag).
    void Invalidate();
    void SetPreviewOn(bool on);
    void SetScreenStretch(bool on);  // the preview's screen-only stretch
    void SetTool(int32_t tool);
    int32_t tool() const { return tool_; }
    void UpdateCursor();

    double zoom() const { return zoom_; }
    // Zooms to `zoom` keeping the image point under the client point `at` (null: the centre).
    void ZoomAt(double zoom, const QPoint *at = nullptr);
    double FitZoom() const;
    void ScrollBy(int32_t dx, int32_t dy);
    void ScrollTo(int32_t x, int32_t y);
    QPoint scrollPosition() const { return {scroll_[0], scroll_[1]}; }
    QSize scrollRange() const;  // maximum scroll positions
    QSize viewSize() const { return {width() - 2, height() - 2}; }

    // The dialog is being moved or sized: the render thread holds its frames back until the
    // end, when the window shows the last one (or the window path renders again).
    void BeginSizeMove();
    void EndSizeMove();

    // Sets the geometry; on the window path a size change takes the resize lock, so that no
    // buffer swap of the render thread meets the X window's resize.
    void SetGeometryLocked(const QRect &geometry);

    // The context menu's point commands and its show or hide all; true when a star changed.
    bool SetVisibilityAt(const QPoint &client, int32_t mode);
    bool SetVisibilityOfAll(int32_t mode);

    int32_t mouseState() const { return mouse_; }
    bool dragRectValid() const { return dragValid_; }

    // While the stars are being found: a note with the percentage over the splash frame.
    void SetAnalysing(bool analysing, int percent = 0);
    // A note over the splash in place of the analysis's (while the image is still read).
    void SetNote(const QString &text);

    uint64_t framesRendered() const { return frames_.load(); }
    uint64_t framesPainted() const { return painted_; }
    // The count of frames rendered when the frame shown was copied out: once it equals
    // framesRendered(), frame() shows the last frame rendered, made with lastFrameSettings().
    uint64_t framesShown() const { return shown_; }
    ParameterSet lastFrameSettings() const;
    // The last frame the window shows, as painted (for tests and the screenshot).
    QImage frame() const { return frame_; }
    BackgroundTask *task() const { return task_; }
    // The render thread draws straight into this window (GLX) rather than into the bitmap.
    bool windowPath() const { return windowPath_; }

    // Told when the view changes (zoom or scroll), when the render thread posts to the dialog,
    // and when a tool asks the dialog for something.
    std::function<void()> onViewChanged;
    std::function<void(const PreviewPost &message)> onDialogMessage;
    std::function<void(bool fit)> onFitChanged;  // a tool turned fit in view off
    std::function<void(const QPoint &global)> onContextMenu;
    std::function<void(int64_t effect)> onEditEffect;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QPaintEngine *paintEngine() const override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static void Post(void *context, PreviewPost &&post);
    static RenderingParameterSet *Snapshot(void *context);
    static void FrameRendered(void *context, const RenderingParameterSet *set, bool success);
    void PublishState();
    void ClampScroll();
    void PlaceNote();
    void RefreshFrame();
    int32_t EffectiveTool() const;
    QRect ShrunkClient() const { return rect().adjusted(1, 1, -1, -1); }
    QPoint ToImage(const QPoint &client) const;
    QRect DragRectToImage() const;
    void UpdateDragRect(const QPoint &point);
    void ClearDragRect();
    bool Dragged(const QPoint &point) const;
    void EndMouseState(const QPoint &point);
    void CancelMouseState();

    DialogRun &run_;
    BackgroundTask *task_ = nullptr;
    std::mutex stateMutex_;
    RenderingParameterSet state_{};  // what the next request snapshots
    unsigned long monitorWindow_ = 0;  // the X window whose monitor gives the display colours
    MonitorHandle monitor_ = 0;         // that monitor when the last frame was asked for
    std::atomic<uint64_t> frames_{0};
    std::atomic<bool> sizeMoving_{false};
    // Repaints the window from the screen bitmap on the bitmap path only, without a rendering.
    static constexpr uint32_t kRepaintBitmapOnly = 0x100;
    uint64_t shown_ = 0;
    mutable std::mutex renderedMutex_;
    ParameterSet renderedSettings_{};  // of the last frame rendered (render thread)
    uint64_t painted_ = 0;
    QImage frame_;
    QLabel *note_ = nullptr;
    double zoom_ = 100.0;
    int32_t scroll_[2] = {0, 0};
    bool preview_ = true;
    bool focus_ = false;
    bool stretch_ = false;
    int32_t tool_ = TOOL_ZOOM;
    int32_t mouse_ = MOUSE_IDLE;
    QPoint down_, last_;
    QRect drag_;
    bool dragValid_ = false;
    QBasicTimer dragTimer_, panTimer_;
    ProxyCursor cursor_ = CURSOR_ARROW;
    void *renderDisplay_ = nullptr;  // the window path's X connection
    bool windowPath_ = false;
};
