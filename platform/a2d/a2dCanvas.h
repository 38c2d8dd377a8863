// The canvas window: paints its document's root children in order through a
// buffered paint context, keeps a scroll origin (the world point shown at the
// window's top-left), hit-tests world points, and hands every mouse and key
// event, and the loss of the mouse capture or of the focus, to its tool
// controller before its own event table sees it.
//
// A handler of the canvas or of its tools may run the event loop (a box, a
// menu), in which its owner can replace the canvas: it is then retired, not
// deleted, and deletes itself once no handler of its own is running.
#pragma once

#include "a2dObject.h"

#include <wx/window.h>

#include <memory>

class a2dStToolContr;

class a2dCanvas : public wxWindow {
public:
    a2dCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    ~a2dCanvas() override;

    a2dCanvasDocument* GetDocument() const { return document.get(); }
    a2dCanvasObject* GetRootObject() const { return document->GetRootObject(); }

    // Takes the controller; null removes it.
    void SetToolController(a2dStToolContr* controller);
    a2dStToolContr* GetToolController() const { return toolController.get(); }

    double GetOriginX() const { return originX; }
    double GetOriginY() const { return originY; }
    void SetOrigin(double x, double y);
    // Moves the origin by a world delta, kept inside the document's extent.
    void ScrollWindowConstrained(double dx, double dy);
    double GetUppX() const { return 1.0; }
    double GetUppY() const { return 1.0; }
    double WindowToWorldX(int x) const { return x + originX; }
    double WindowToWorldY(int y) const { return y + originY; }

    // The topmost root child under the world point, or null.
    a2dCanvasObject* HitTestWorld(double x, double y) const;

    // Repaints the window area that shows this world rectangle.
    void RefreshWorldRect(const wxRect& world);

    // Painting the given window area into a DC, for tests and benchmarks.
    void PaintArea(wxDC& dc, const wxRect& window) const;

    // Out of use: hidden, deaf to the mouse and the keys, and deleted once
    // every handler of its own has returned (at once when none runs).
    virtual void Retire();
    bool IsRetired() const { return retired; }
    // One of its handlers, or its tools', is on the stack.
    bool IsHandlingEvent() const { return handlerDepth > 0; }

    bool ProcessEvent(wxEvent& event) override;

protected:
    bool TryBefore(wxEvent& event) override;
    // The last handler on the stack has returned; a retired canvas goes.
    virtual void HandlersReturned();

private:
    void OnPaint(wxPaintEvent& event);

    std::unique_ptr<a2dCanvasDocument> document;
    std::unique_ptr<a2dStToolContr> toolController;
    double originX = 0;
    double originY = 0;
    int handlerDepth = 0;
    bool retired = false;
    bool deletionScheduled = false;
};
