// Canvas objects and the document.
#include "a2dObject.h"

#include <wx/dc.h>

#include <algorithm>
#include <cmath>

wxFont a2dFont::MakeFont() const
{
    wxFont f(wxFontInfo().Family(wxFONTFAMILY_DEFAULT).Style(wxFONTSTYLE_NORMAL).Weight(wxFONTWEIGHT_NORMAL));
    // A width of 0 leaves the width to the font; the height is the size rounded to whole pixels,
    // so a size of 10.4 gives 10.
    f.SetPixelSize(wxSize(0, static_cast<int>(std::lround(size))));
    return f;
}

a2dCanvasObject::~a2dCanvasObject()
{
    // A child may outlive this object through another reference, and WorldX and WorldY walk up
    // through parent, so each surviving child is cut loose here.
    for (auto& child : children)
        child->parent = nullptr;
}

wxString a2dCanvasObject::GetString(const a2dPropertyIdString* id) const
{
    // Values are keyed by the id object's address, not by its name; an id never set gives an empty
    // string.
    auto it = properties.find(id);
    return it == properties.end() ? wxString() : it->second;
}

void a2dCanvasObject::Append(const a2dSmrtPtr<a2dCanvasObject>& child)
{
    // A null child is ignored. A child already in the list is pushed again, and its parent is set
    // without taking it off any earlier parent's list.
    if (!child)
        return;
    child->parent = this;
    children.push_back(child);
}

bool a2dCanvasObject::ReleaseChild(a2dCanvasObject* child)
{
    // Found by identity; false when the object is not a direct child.
    auto it =
        std::find_if(children.begin(), children.end(), [child](const auto& c) { return c.Get() == child; });
    if (it == children.end())
        return false;
    // Keep it alive until it is off the list: the last reference may be ours.
    a2dSmrtPtr<a2dCanvasObject> keep = *it;
    children.erase(it);
    keep->parent = nullptr;
    return true;
}

void a2dCanvasObject::ReleaseChildren()
{
    // Swapping first leaves the list empty before the old references drop at the end of the
    // function.
    std::vector<a2dSmrtPtr<a2dCanvasObject>> old;
    old.swap(children);
    for (auto& child : old)
        child->parent = nullptr;
}

bool a2dCanvasObject::HasChild(const a2dCanvasObject* child) const
{
    return child &&
           std::any_of(children.begin(), children.end(), [child](const auto& c) { return c.Get() == child; });
}

bool a2dCanvasObject::IsHitWorld(double x, double y) const
{
    wxRect box = GetOwnBox();
    // Half-open test: a box at x 10 with width 4 catches 10 up to just below 14. An empty box,
    // which is the base class's own box, never catches the pointer.
    return !box.IsEmpty() && x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

double a2dCanvasObject::WorldX() const
{
    // Recursive sum up the parent chain: a label at 5 under an object at 100 sits at 105.
    return parent ? parent->WorldX() + posX : posX;
}

double a2dCanvasObject::WorldY() const
{
    return parent ? parent->WorldY() + posY : posY;
}

wxRect a2dCanvasObject::GetBoundingBox() const
{
    wxRect box = GetOwnBox();
    for (const auto& child : children) {
        wxRect c = child->GetBoundingBox();
        // Children with no area are skipped, so only painted areas count. Visibility is not
        // consulted.
        if (c.IsEmpty())
            continue;
        box = box.IsEmpty() ? c : box.Union(c);
    }
    return box;
}

void a2dCanvasObject::Render(wxDC& dc, double ox, double oy) const
{
    // A hidden object hides its children too; children paint after their parent, so they lie on
    // top.
    if (!visible)
        return;
    RenderOwn(dc, ox, oy);
    for (const auto& child : children)
        child->Render(dc, ox, oy);
}

a2dImage::a2dImage(const wxImage& picture, double x, double y, double w, double h)
{
    SetPosXY(x, y);
    SetImage(picture, w, h);
}

void a2dImage::SetImage(const wxImage& picture, double w, double h)
{
    image = picture;
    // The cached bitmap is dropped so the next paint rebuilds it from the new picture and size.
    bitmap = wxBitmap();
    width = w;
    height = h;
}

wxRect a2dImage::GetOwnBox() const
{
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    // Centred: the left edge is x - w/2 with the integer half, as it is drawn.
    return wxRect(static_cast<int>(std::floor(WorldX())) - w / 2,
                  static_cast<int>(std::floor(WorldY())) - h / 2, w, h);
}

bool a2dImage::IsHitWorld(double x, double y) const
{
    // The whole box counts, transparent pixels included.
    return a2dCanvasObject::IsHitWorld(x, y);
}

void a2dImage::RenderOwn(wxDC& dc, double ox, double oy) const
{
    if (!image.IsOk())
        return;
    if (!bitmap.IsOk()) {
        // Built once and kept. At the stated size it is taken as is, otherwise it is scaled. Below
        // one unit nothing is cached, and the next paint tries again.
        if (image.GetWidth() == static_cast<int>(width) && image.GetHeight() == static_cast<int>(height))
            bitmap = wxBitmap(image);
        else if (width >= 1 && height >= 1)
            bitmap = wxBitmap(image.Scale(static_cast<int>(width), static_cast<int>(height)));
        else
            return;
    }
    wxRect box = GetOwnBox();
    wxRect window(box.x - static_cast<int>(ox), box.y - static_cast<int>(oy), bitmap.GetWidth(),
                  bitmap.GetHeight());
    wxCoord cx = 0, cy = 0, cw = 0, ch = 0;
    // When this box has no area, the branch below is skipped and the whole picture is drawn.
    dc.GetClippingBox(&cx, &cy, &cw, &ch);
    // wxRect::Intersect(const wxRect&) changes the rectangle it is called on;
    // the picture's own rectangle must stay as it is for the offset below.
    wxRect part = window;
    part.Intersect(wxRect(cx, cy, cw, ch));
    // A large picture under a small repaint: hand over only the part shown,
    // so a drag step does not push the whole background again.
    if (cw > 0 && ch > 0 && !part.IsEmpty() &&
        4LL * part.width * part.height < static_cast<long long>(window.width) * window.height) {
        wxBitmap piece =
            bitmap.GetSubBitmap(wxRect(part.x - window.x, part.y - window.y, part.width, part.height));
        dc.DrawBitmap(piece, part.x, part.y, true);
        return;
    }
    dc.DrawBitmap(bitmap, window.x, window.y, true);
}

wxRect a2dPolygon::GetOwnBox() const
{
    if (points.empty())
        return wxRect();
    // Points are used as world coordinates as they stand. The object's position and its parent's
    // are not added here or when drawn.
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const auto& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // One pixel round for the pen.
    return wxRect(static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                  static_cast<int>(std::ceil(x1 - x0)) + 3, static_cast<int>(std::ceil(y1 - y0)) + 3);
}

bool a2dPolygon::IsHitWorld(double x, double y) const
{
    if (points.size() < 3)
        return false;
    // Even-odd rule over the closed outline.
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const wxRealPoint& a = points[i];
        const wxRealPoint& b = points[j];
        // The division runs only when the edge straddles y, so b.y - a.y is never zero there.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

void a2dPolygon::RenderOwn(wxDC& dc, double ox, double oy) const
{
    // With fewer than 2 points there is no line to draw.
    if (points.size() < 2)
        return;
    std::vector<wxPoint> window;
    window.reserve(points.size());
    for (const auto& p : points)
        window.emplace_back(static_cast<int>(p.x - ox), static_cast<int>(p.y - oy));
    // The outline needs a visible line whatever its stroke says.
    dc.SetPen(GetStroke().IsVisible() ? wxPen(GetStroke().colour, 1) : wxPen(wxColour(200, 200, 255), 1));
    dc.SetBrush(GetFill().IsVisible() ? wxBrush(GetFill().colour) : *wxTRANSPARENT_BRUSH);
    dc.DrawPolygon(static_cast<int>(window.size()), window.data());
}

a2dVisibleProperty::a2dVisibleProperty(const a2dPropertyIdString* id, double dx, double dy, const a2dFont& f)
    : propertyId(id), font(f.MakeFont())
{
    SetPosXY(dx, dy);
    // Labels are never dragged on their own.
    SetDraggable(false);
}

wxString a2dVisibleProperty::GetText() const
{
    // Read from the parent at each call, so a changed value shows at the next paint. With no
    // parent the text is empty, which gives no box and no paint.
    return GetParent() ? GetParent()->GetString(propertyId) : wxString();
}

wxRect a2dVisibleProperty::GetOwnBox() const
{
    wxString text = GetText();
    if (text.empty())
        return wxRect();
    int h = font.GetPixelSize().GetHeight();
    if (h <= 0)
        h = 10;
    // A generous estimate: the box only bounds repaints.
    int w = static_cast<int>(text.length()) * h + 4;
    return wxRect(static_cast<int>(std::floor(WorldX())) - 1, static_cast<int>(std::floor(WorldY())) - 2 * h,
                  w + 2, 2 * h + 2);
}

void a2dVisibleProperty::RenderOwn(wxDC& dc, double ox, double oy) const
{
    wxString text = GetText();
    if (text.empty())
        return;
    dc.SetFont(font);
    dc.SetTextForeground(GetStroke().colour.IsOk() ? GetStroke().colour : *wxBLACK);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(text, &w, &h);
    // Anchored at the text's lower left, so it sits beyond the marker's corner.
    dc.DrawText(text, static_cast<int>(WorldX() - ox), static_cast<int>(WorldY() - oy) - h);
}

a2dCanvasDocument::a2dCanvasDocument() : root(new a2dCanvasObject) {}

a2dCanvasDocument::~a2dCanvasDocument()
{
    // Children are released while the root still lives, and any child held elsewhere is left with
    // no parent.
    root->ReleaseChildren();
}
