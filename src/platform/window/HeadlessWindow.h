// The window without a screen: remembers everything it is told and hands out the events
// that were pushed into it. Used by "-headless" runs and by tests of the window code.
#pragma once

#include "platform/window/Window.h"

#include <deque>

namespace platform::window {

class HeadlessWindow final : public Window
{
public:
    explicit HeadlessWindow(const WindowDesc& desc);

    // Queues an event for PollEvent. A resize event pushed this way is a size the window was given from outside
    // (by the user): it is the window's size from now on.
    void PushEvent(const Event& e);
    // Display the window pretends to be on.
    void SetDisplay(const Bounds& bounds, int32_t refreshRate);
    bool MouseCaptured() const { return m_captured; }
    int32_t ShowCount() const { return m_showCount; }
    // Makes the window report size changes late, as a window whose size the platform caches and updates only when
    // it handles the window's resize event: SetClientSize then gives the window its size but leaves the reported
    // client size as it was, and holds a resize event for that size back until DeliverSizeEvents queues it.
    void SetLateSizeEvents(bool on) { m_lateSizes = on; }
    // Queues the oldest `count` held resize events (all of them when count is negative) for PollEvent.
    void DeliverSizeEvents(int32_t count = -1);
    // The size SetClientSize last gave the window, whether or not it is reported yet.
    void GetAppliedClientSize(int32_t* w, int32_t* h) const;

    bool IsHeadless() const override { return true; }
    void* NativeHandle() const override { return nullptr; }
    bool PollEvent(Event* out) override;
    void SetCaption(const std::string& text) override { m_caption = text; }
    std::string GetCaption() const override { return m_caption; }
    void GetClientSize(int32_t* w, int32_t* h) const override;
    void SetClientSize(int32_t w, int32_t h) override;
    void GetPosition(int32_t* x, int32_t* y) const override;
    void SetPosition(int32_t x, int32_t y) override;
    void SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override;
    void Show() override;
    void Hide() override { m_visible = false; }
    bool IsVisible() const override { return m_visible; }
    void Minimize() override { m_minimized = true; }
    void Restore() override { m_minimized = false; }
    bool IsMinimized() const { return m_minimized; }
    void BringToFront() override;
    bool HasFocus() const override { return m_focus; }
    bool IsKeyDown(int32_t virtualKey) const override;
    bool IsNumLockOn() const override { return m_numLock; }
    void SendKey(int32_t virtualKey, bool release) override;
    // The system key state a test pretends (no event is queued).
    void SetKeyDown(int32_t virtualKey, bool down);
    void SetNumLock(bool on) { m_numLock = on; }
    int32_t SentKeyCount() const { return m_sentKeys; }
    void SetCursor(Cursor cursor) override { m_cursor = cursor; }
    Cursor GetCursor() const override { return m_cursor; }
    void SetMouseCapture(bool on) override { m_captured = on; }
    void GetCursorScreenPos(int32_t* x, int32_t* y) const override;
    void SetCursorScreenPos(int32_t x, int32_t y) override;
    bool SetFullscreen(bool on) override;
    bool IsFullscreen() const override { return m_fullscreen; }
    Bounds GetDisplayBounds() const override { return m_display; }
    int32_t GetRefreshRate() const override { return m_refresh; }
    std::string GetClipboardText() const override { return m_clipboard; }
    void SetClipboardText(const std::string& text) override { m_clipboard = text; }
    bool HasClipboardText() const override { return !m_clipboard.empty(); }

    // Fake display outputs: without any set, the one display of SetDisplay is the only output.
    void SetOutputs(const std::vector<DisplayOutput>& outputs) { m_outputs = outputs; }
    // The output the window is on (-1: none can be told).
    void SetOutputIndex(int32_t index) { m_outputIndex = index; }
    // How long each vertical-blank wait takes (through the platform clock's timer wait, so a
    // test clock moves by it), and whether the outputs can be waited on at all.
    void SetVBlankWait(int64_t microseconds, bool supported = true)
    {
        m_vblankWait = microseconds;
        m_vblankSupported = supported;
    }
    int32_t VBlankWaits() const { return m_vblankWaits; }
    void SetCompositionRefreshRate(double hz) { m_composition = hz; }

    std::vector<DisplayOutput> GetOutputs() const override;
    int32_t GetOutputIndex() const override;
    bool WaitForVBlank(int32_t output) override;
    double GetCompositionRefreshRate() const override { return m_composition; }

private:
    std::deque<Event> m_events;
    std::deque<Event> m_heldSizes;
    bool m_lateSizes = false;
    int32_t m_appliedW = 0, m_appliedH = 0;
    std::string m_caption;
    std::string m_clipboard;
    Bounds m_window;
    Bounds m_restore;
    Bounds m_display{0, 0, 1920, 1080};
    int32_t m_refresh = 60;
    int32_t m_minW = 0, m_minH = 0, m_maxW = 0, m_maxH = 0;
    int32_t m_cursorX = 0, m_cursorY = 0;
    int32_t m_showCount = 0;
    Cursor m_cursor = Cursor::Arrow;
    bool m_visible = false;
    bool m_minimized = false;
    bool m_focus = false;
    bool m_captured = false;
    bool m_fullscreen = false;
    bool m_keysDown[256] = {};
    bool m_numLock = false;
    int32_t m_sentKeys = 0;
    std::vector<DisplayOutput> m_outputs;
    int32_t m_outputIndex = 0;
    int64_t m_vblankWait = 0;
    bool m_vblankSupported = true;
    int32_t m_vblankWaits = 0;
    double m_composition = 0.0;
};

} // namespace platform::window
