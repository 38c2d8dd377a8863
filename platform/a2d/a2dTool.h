// Tools of a canvas: a stack of tools on a controller that sees each mouse
// and key event first, and a drag tool that moves one object in busy mode.
//
// Event chain: the top tool's own event table runs first. When it skips the
// event, the drag tool's base handling decides: plain motion and events of an
// inactive tool go on to the canvas's own event table; everything else ends
// there (after a left press, or the double click that stands for the second
// press, on an undraggable object it also drops the current object).
#pragma once

#include "a2dObject.h"

#include <wx/cursor.h>
#include <wx/event.h>

#include <memory>
#include <vector>

class a2dCanvas;
class a2dStToolContr;

class a2dBaseTool : public wxEvtHandler {
public:
    explicit a2dBaseTool(a2dStToolContr* controller);
    ~a2dBaseTool() override;

    a2dStToolContr* GetToolController() const { return controller; }
    a2dCanvas* GetCanvas() const;
    bool GetActive() const { return active; }
    void SetActive(bool on) { active = on; }

    // What happens to an event the tool's own table skipped: true ends it.
    virtual bool HandleSkipped(wxEvent& event) { return false; }

private:
    a2dStToolContr* controller;
    bool active = true;
};

class a2dStTool : public a2dBaseTool {
public:
    using a2dBaseTool::a2dBaseTool;
};

class a2dDragTool : public a2dStTool {
public:
    explicit a2dDragTool(a2dStToolContr* controller);

    a2dCanvasObject* GetCurrentObject() const { return current.Get(); }
    const a2dSmrtPtr<a2dCanvasObject>& GetCurrent() const { return current; }
    void SetCurrentObject(const a2dSmrtPtr<a2dCanvasObject>& object) { current = object; }
    bool GetBusy() const { return busy; }
    double GetStartX() const { return startX; }
    double GetStartY() const { return startY; }

    // Busy mode on the current object: remembers where it started.
    bool EnterBusyMode();
    // Moves the current object to a world position and repaints what changed.
    void DragAbsolute(double x, double y);
    // The same for any object, whatever is being dragged.
    void MoveObject(const a2dSmrtPtr<a2dCanvasObject>& object, double x, double y);
    void FinishBusyMode();

    const wxCursor& GetNormalCursor() const { return normalCursor; }
    const wxCursor& GetBusyCursor() const { return busyCursor; }
    void SetNormalCursor(const wxCursor& c) { normalCursor = c; }
    void SetBusyCursor(const wxCursor& c) { busyCursor = c; }

    bool HandleSkipped(wxEvent& event) override;

private:
    a2dSmrtPtr<a2dCanvasObject> current;
    bool busy = false;
    double startX = 0;
    double startY = 0;
    wxCursor normalCursor;
    wxCursor busyCursor;
};

// Behaviour word bits; all ones switches every automatic behaviour off.
enum { a2dSTTOOLCONTR_NONE = 0, a2dSTTOOLCONTR_ALL = -1 };

class a2dStToolContr {
public:
    a2dStToolContr(a2dCanvas* canvas, wxEvtHandler* frame);
    ~a2dStToolContr();

    a2dCanvas* GetCanvas() const { return canvas; }
    wxEvtHandler* GetFrame() const { return frame; }
    // Ours: keyboard shortcuts, zoom menu and automatic tools are never made,
    // whatever the word says; it is kept for the callers.
    void SetDefaultBehavior(long word) { behaviour = word; }
    long GetDefaultBehavior() const { return behaviour; }

    void StopAllTools();
    // Takes the tool; it becomes the one that sees events.
    void PushTool(a2dBaseTool* tool);
    a2dBaseTool* GetFirstTool() const { return tools.empty() ? nullptr : tools.back().get(); }

    // True when the event ended with the tools; false when it goes on to the
    // canvas's own table (the event is then marked skipped).
    bool ProcessEvent(wxEvent& event);

private:
    a2dCanvas* canvas;
    wxEvtHandler* frame;
    long behaviour = a2dSTTOOLCONTR_NONE;
    std::vector<std::unique_ptr<a2dBaseTool>> tools;
};

enum a2dCursorId { a2dCURSOR_ARROW, a2dCURSOR_DRAG };

// Stock cursors, one instance each, so a set cursor can be compared.
class a2dArtProvider {
public:
    static const wxCursor& GetCursor(a2dCursorId id);
};
