// Canvas objects: counted references, styles, pictures, polygons, labels and
// the document whose root object holds what a canvas shows. World units are
// view-picture pixels, x to the right, y downwards.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class wxDC;

// Intrusive counted reference: an object lives while one reference holds it,
// so a tool may keep an object that a notification took off the canvas.
template <class T>
class a2dSmrtPtr {
public:
    a2dSmrtPtr() = default;
    a2dSmrtPtr(T* object) : ptr(object)
    {
        if (ptr)
            ptr->Own();
    }  // NOLINT: implicit by design
    a2dSmrtPtr(const a2dSmrtPtr& other) : ptr(other.ptr)
    {
        if (ptr)
            ptr->Own();
    }
    a2dSmrtPtr(a2dSmrtPtr&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
    template <class U>
    a2dSmrtPtr(const a2dSmrtPtr<U>& other) : ptr(other.Get())
    {
        if (ptr)
            ptr->Own();
    }
    ~a2dSmrtPtr()
    {
        if (ptr)
            ptr->Release();
    }
    a2dSmrtPtr& operator=(a2dSmrtPtr other) noexcept
    {
        std::swap(ptr, other.ptr);
        return *this;
    }
    T* Get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    bool operator==(const T* other) const { return ptr == other; }
    bool operator!=(const T* other) const { return ptr != other; }

private:
    T* ptr = nullptr;
};

// The library's style values: 0 transparent, 1 solid.
enum a2dFillStyle { a2dFILL_TRANSPARENT = 0, a2dFILL_SOLID = 1 };
enum a2dStrokeStyle { a2dSTROKE_TRANSPARENT = 0, a2dSTROKE_SOLID = 1 };

struct a2dStroke {
    a2dStroke() = default;
    a2dStroke(const wxColour& c, int s) : colour(c), style(s) {}
    bool IsVisible() const { return style != a2dSTROKE_TRANSPARENT && colour.IsOk(); }
    wxColour colour;
    int style = a2dSTROKE_TRANSPARENT;
};

struct a2dFill {
    a2dFill() = default;
    a2dFill(const wxColour& c, int s) : colour(c), style(s) {}
    bool IsVisible() const { return style != a2dFILL_TRANSPARENT && colour.IsOk(); }
    wxColour colour;
    int style = a2dFILL_TRANSPARENT;
};

// Size in world units; with one unit per pixel that is the pixel height.
struct a2dFont {
    explicit a2dFont(double sizeInUnits = 10.0) : size(sizeInUnits) {}
    wxFont MakeFont() const;
    double size;
};

// A named string property; objects keep one value per id.
class a2dPropertyIdString {
public:
    explicit a2dPropertyIdString(const wxString& propertyName) : name(propertyName) {}
    const wxString& GetName() const { return name; }

private:
    wxString name;
};

class a2dCanvasObject {
public:
    a2dCanvasObject() = default;
    a2dCanvasObject(const a2dCanvasObject&) = delete;
    a2dCanvasObject& operator=(const a2dCanvasObject&) = delete;
    virtual ~a2dCanvasObject();

    void Own() { ++refCount; }
    void Release()
    {
        if (--refCount == 0)
            delete this;
    }
    int GetRefCount() const { return refCount; }

    double GetPosX() const { return posX; }
    double GetPosY() const { return posY; }
    void SetPosXY(double x, double y)
    {
        posX = x;
        posY = y;
    }
    bool GetDraggable() const { return draggable; }
    void SetDraggable(bool on) { draggable = on; }
    bool GetVisible() const { return visible; }
    void SetVisible(bool on) { visible = on; }
    const a2dStroke& GetStroke() const { return stroke; }
    const a2dFill& GetFill() const { return fill; }
    void SetStroke(const a2dStroke& s) { stroke = s; }
    void SetFill(const a2dFill& f) { fill = f; }

    void SetString(const a2dPropertyIdString* id, const wxString& value) { properties[id] = value; }
    wxString GetString(const a2dPropertyIdString* id) const;

    // Children are placed relative to this object's position (labels).
    void Append(const a2dSmrtPtr<a2dCanvasObject>& child);
    bool ReleaseChild(a2dCanvasObject* child);
    void ReleaseChildren();
    bool HasChild(const a2dCanvasObject* child) const;
    const std::vector<a2dSmrtPtr<a2dCanvasObject>>& GetChildren() const { return children; }
    a2dCanvasObject* GetParent() const { return parent; }

    // At a world point; children (labels) never catch the pointer.
    virtual bool IsHitWorld(double x, double y) const;
    // World area this object and its children paint, for partial repaints.
    wxRect GetBoundingBox() const;
    // Paints itself then its children; (ox, oy) is the world point at window 0,0.
    void Render(wxDC& dc, double ox, double oy) const;

protected:
    virtual wxRect GetOwnBox() const { return wxRect(); }
    virtual void RenderOwn(wxDC& dc, double ox, double oy) const {}
    // Position in world units, the parent's position added.
    double WorldX() const;
    double WorldY() const;

private:
    int refCount = 0;
    double posX = 0;
    double posY = 0;
    bool draggable = true;
    bool visible = true;
    a2dStroke stroke;
    a2dFill fill;
    std::map<const a2dPropertyIdString*, wxString> properties;
    std::vector<a2dSmrtPtr<a2dCanvasObject>> children;
    a2dCanvasObject* parent = nullptr;
};

// A picture centred on its position, drawn unscaled at w x h.
class a2dImage : public a2dCanvasObject {
public:
    a2dImage() = default;
    a2dImage(const wxImage& picture, double x, double y, double w, double h);
    void SetImage(const wxImage& picture, double w, double h);
    const wxImage& GetImage() const { return image; }
    double GetWidth() const { return width; }
    double GetHeight() const { return height; }
    bool IsHitWorld(double x, double y) const override;

protected:
    wxRect GetOwnBox() const override;
    void RenderOwn(wxDC& dc, double ox, double oy) const override;

private:
    wxImage image;
    mutable wxBitmap bitmap;  // made on first paint
    double width = 0;
    double height = 0;
};

// A closed outline through world points.
class a2dPolygon : public a2dCanvasObject {
public:
    void RemoveAllPoints() { points.clear(); }
    void AddPoint(double x, double y) { points.emplace_back(x, y); }
    size_t GetCount() const { return points.size(); }
    const std::vector<wxRealPoint>& GetPoints() const { return points; }
    bool IsHitWorld(double x, double y) const override;

protected:
    wxRect GetOwnBox() const override;
    void RenderOwn(wxDC& dc, double ox, double oy) const override;

private:
    std::vector<wxRealPoint> points;
};

// Shows one string property of its parent as text at an offset from the
// parent's centre, in the stroke colour.
class a2dVisibleProperty : public a2dCanvasObject {
public:
    a2dVisibleProperty(const a2dPropertyIdString* id, double dx, double dy, const a2dFont& font);
    wxString GetText() const;
    bool IsHitWorld(double, double) const override { return false; }

protected:
    wxRect GetOwnBox() const override;
    void RenderOwn(wxDC& dc, double ox, double oy) const override;

private:
    const a2dPropertyIdString* propertyId;
    wxFont font;
};

// The root object and a modified flag.
class a2dCanvasDocument {
public:
    a2dCanvasDocument();
    ~a2dCanvasDocument();
    a2dCanvasObject* GetRootObject() const { return root.Get(); }
    void SetModified(bool on) { modified = on; }
    bool IsModified() const { return modified; }

private:
    a2dSmrtPtr<a2dCanvasObject> root;
    bool modified = false;
};
