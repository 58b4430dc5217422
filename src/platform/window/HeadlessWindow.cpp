/*
 * Simulates a window in memory: calls change plain fields, and events wait in a queue until
 * PollEvent hands them out. Two sizes are kept, the reported one in m_window and the one last
 * applied by SetClientSize. They part when late sizes are on or when a pushed resize has not been
 * polled yet, and meet again once PollEvent takes out the newest resize event. Held resize events
 * reach the queue only through DeliverSizeEvents, so a test decides when the reported size catches
 * up.
 */
#include "platform/window/HeadlessWindow.h"

#include "platform/Clock.h"

#include <algorithm>

namespace platform::window {

HeadlessWindow::HeadlessWindow(const WindowDesc& desc)
{
    m_caption = desc.title;
    m_visible = desc.visible;
    m_window.width = std::max(1, desc.width);
    m_window.height = std::max(1, desc.height);
    // A negative coordinate asks for centring: 800 wide on the default 1920 gives (1920 - 800) / 2
    // = 560.
    m_window.x = desc.x >= 0 ? desc.x : (m_display.width - m_window.width) / 2;
    m_window.y = desc.y >= 0 ? desc.y : (m_display.height - m_window.height) / 2;
}

std::unique_ptr<HeadlessWindow> CreateHeadlessWindow(const WindowDesc& desc)
{
    return std::make_unique<HeadlessWindow>(desc);
}

void HeadlessWindow::SetDisplay(const Bounds& bounds, int32_t refreshRate)
{
    m_display = bounds;
    m_refresh = refreshRate;
}

void HeadlessWindow::PushEvent(const Event& e)
{
    // The applied size changes now, the reported one when the event is polled. While nothing has
    // been applied (0), GetAppliedClientSize falls back to the reported size, so there is nothing
    // to update.
    if (e.type == EventType::Resized && e.sizeKind != 1 && m_appliedW > 0) {
        m_appliedW = e.width;
        m_appliedH = e.height;
    }
    m_events.push_back(e);
}

bool HeadlessWindow::PollEvent(Event* out)
{
    if (m_events.empty()) return false;
    *out = m_events.front();
    m_events.pop_front();
    // Focus follows the events like a real window's would.
    if (out->type == EventType::FocusGained) m_focus = true;
    if (out->type == EventType::FocusLost) m_focus = false;
    if (out->type == EventType::Resized && out->sizeKind != 1) {
        m_window.width = out->width;
        m_window.height = out->height;
    }
    return true;
}

bool HeadlessWindow::IsKeyDown(int32_t virtualKey) const
{
    return virtualKey >= 0 && virtualKey < 256 && m_keysDown[virtualKey];
}

void HeadlessWindow::SetKeyDown(int32_t virtualKey, bool down)
{
    if (virtualKey >= 0 && virtualKey < 256) m_keysDown[virtualKey] = down;
}

void HeadlessWindow::SendKey(int32_t virtualKey, bool release)
{
    ++m_sentKeys;
    // The mask keeps the index inside the 256 entries of m_keysDown.
    virtualKey &= 0xFF;
    if (virtualKey == 0x90 && !release) m_numLock = !m_numLock;
    Event e;
    e.type = release ? EventType::KeyUp : EventType::KeyDown;
    e.key = virtualKey;
    // Must be read before the next line overwrites the state: a press counts as a repeat only if
    // the key was already down.
    e.repeat = !release && m_keysDown[virtualKey];
    m_keysDown[virtualKey] = !release;
    m_events.push_back(e);
}

void HeadlessWindow::GetClientSize(int32_t* w, int32_t* h) const
{
    if (w) *w = m_window.width;
    if (h) *h = m_window.height;
}

// A limit of 0 or less means none. The upper limit is applied last and so wins over a larger lower
// one: Limit(50, 100, 80) goes to 100, then 80.
static int32_t Limit(int32_t v, int32_t lo, int32_t hi)
{
    if (lo > 0 && v < lo) v = lo;
    if (hi > 0 && v > hi) v = hi;
    return std::max(1, v);
}

void HeadlessWindow::SetClientSize(int32_t w, int32_t h)
{
    w = Limit(w, m_minW, m_maxW);
    h = Limit(h, m_minH, m_maxH);
    int32_t lastW = 0, lastH = 0;
    // Fetched before the overwrite below, and compared with the applied size, not the reported
    // one: going from 800x600 to 1024x768 and back holds two events, even though 800x600 is still
    // reported.
    GetAppliedClientSize(&lastW, &lastH);
    m_appliedW = w;
    m_appliedH = h;
    if (!m_lateSizes) {
        m_window.width = w;
        m_window.height = h;
        return;
    }
    if (w == lastW && h == lastH) return; // an unchanged size sends no event
    Event e;
    e.type = EventType::Resized;
    e.width = w;
    e.height = h;
    e.sizeKind = 0;
    m_heldSizes.push_back(e);
}

void HeadlessWindow::GetAppliedClientSize(int32_t* w, int32_t* h) const
{
    const bool applied = m_appliedW > 0 && m_appliedH > 0;
    if (w) *w = applied ? m_appliedW : m_window.width;
    if (h) *h = applied ? m_appliedH : m_window.height;
}

void HeadlessWindow::DeliverSizeEvents(int32_t count)
{
    // A negative count is never decremented, so the loop runs until nothing is held. Events skip
    // PushEvent, which would set the applied size back to an older one.
    while (!m_heldSizes.empty() && count != 0) {
        m_events.push_back(m_heldSizes.front());
        m_heldSizes.pop_front();
        if (count > 0) --count;
    }
}

void HeadlessWindow::GetPosition(int32_t* x, int32_t* y) const
{
    if (x) *x = m_window.x;
    if (y) *y = m_window.y;
}

void HeadlessWindow::SetPosition(int32_t x, int32_t y)
{
    m_window.x = x;
    m_window.y = y;
}

void HeadlessWindow::SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH)
{
    m_minW = minW;
    m_minH = minH;
    m_maxW = maxW;
    m_maxH = maxH;
    // Puts the current reported size through the new limits at once.
    SetClientSize(m_window.width, m_window.height);
}

void HeadlessWindow::Show()
{
    m_visible = true;
    ++m_showCount;
}

void HeadlessWindow::BringToFront()
{
    m_visible = true;
    m_minimized = false;
    m_focus = true;
}

void HeadlessWindow::GetCursorScreenPos(int32_t* x, int32_t* y) const
{
    if (x) *x = m_cursorX;
    if (y) *y = m_cursorY;
}

void HeadlessWindow::SetCursorScreenPos(int32_t x, int32_t y)
{
    m_cursorX = x;
    m_cursorY = y;
}

bool HeadlessWindow::SetFullscreen(bool on)
{
    // Without this, a second switch on would save the display's bounds as the place to restore.
    if (on == m_fullscreen) return true;
    if (on) {
        m_restore = m_window;
        m_window = m_display;
    } else {
        m_window = m_restore;
    }
    m_fullscreen = on;
    return true;
}

std::vector<DisplayOutput> HeadlessWindow::GetOutputs() const
{
    if (!m_outputs.empty()) return m_outputs;
    DisplayOutput one;
    one.desktop = m_display;
    one.refreshRate = m_refresh;
    one.name = "headless";
    return {one};
}

int32_t HeadlessWindow::GetOutputIndex() const
{
    // With no outputs set, the single default one makes 0 the only valid index.
    int32_t count = m_outputs.empty() ? 1 : static_cast<int32_t>(m_outputs.size());
    return (m_outputIndex >= 0 && m_outputIndex < count) ? m_outputIndex : -1;
}

bool HeadlessWindow::WaitForVBlank(int32_t output)
{
    // A refused wait neither counts nor moves the clock.
    if (!m_vblankSupported || output < 0 || output >= static_cast<int32_t>(GetOutputs().size())) return false;
    ++m_vblankWaits;
    platform::Clock().WaitTimer(m_vblankWait);
    return true;
}

} // namespace platform::window
