// Draws the program's pictures (tool bar, buttons, markers, cursors, icon, the
// dialogs' information mark and the empty-view background) from simple shapes,
// so res/image holds nothing we did not make ourselves. Run through
// tools/draw-images; the output is kept in git so that the build needs no
// drawing step.
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Channels run from 0 to 1 and are stored with straight alpha, that is, colour not multiplied by
// alpha.
struct Rgba {
    double r, g, b, a;
};

// A shape answers the coverage (0..1) of one sample point.
using Shape = std::function<bool(double x, double y)>;

class Canvas {
public:
    // Every pixel starts as bg, so kClear gives a fully transparent canvas.
    Canvas(int w, int h, Rgba bg) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, bg) {}

    // 4x4 supersampling gives clean edges without a vector library.
    void Fill(const Shape& s, Rgba c)
    {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                // Each pixel is sampled 16 times, at offsets 0.125, 0.375, 0.625 and 0.875 on each
                // axis. The number of samples inside the shape scales the paint's alpha.
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (s(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0))
                            ++hits;
                if (hits == 0)
                    continue;
                // This is the "over" blend of straight-alpha colours. For example, opaque paint
                // covering 8 of 16 samples on a clear pixel gives a = 0.5 and outA = 0.5, and the
                // colour comes out as exactly the paint colour, with no darkening from the clear
                // background.
                double a = c.a * hits / 16.0;
                Rgba& d = px_[static_cast<size_t>(y) * w_ + x];
                double outA = a + d.a * (1 - a);
                // This skips fully transparent paint on a fully transparent pixel, which would
                // otherwise divide by zero.
                if (outA <= 0)
                    continue;
                d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
                d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
                d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
                d.a = outA;
            }
        }
    }

    // The pixel is replaced outright with no blending, and x and y are not range-checked.
    void Pixel(int x, int y, Rgba c) { px_[static_cast<size_t>(y) * w_ + x] = c; }

    bool Save(const wxString& path, wxBitmapType type) const
    {
        wxImage img(w_, h_);
        // Only PNG output gets an alpha channel; JPEG output drops alpha, so its canvas must
        // already be opaque.
        bool alpha = type == wxBITMAP_TYPE_PNG;
        if (alpha)
            img.InitAlpha();
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                const Rgba& p = px_[static_cast<size_t>(y) * w_ + x];
                img.SetRGB(x, y, Byte(p.r), Byte(p.g), Byte(p.b));
                if (alpha)
                    img.SetAlpha(x, y, Byte(p.a));
            }
        }
        return img.SaveFile(path, type);
    }

private:
    static unsigned char Byte(double v)
    {
        // Values are clamped to 0..1, then rounded, so 0.5 becomes 128 and anything below 0
        // becomes 0.
        return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
    int w_, h_;
    std::vector<Rgba> px_;
};

Rgba Rgb(int r, int g, int b, double a = 1.0)
{
    // Takes 0..255 integer channels and an alpha that is already on the 0..1 scale.
    return {r / 255.0, g / 255.0, b / 255.0, a};
}
const Rgba kClear{0, 0, 0, 0};

Shape Disc(double cx, double cy, double r)
{
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Shape Ring(double cx, double cy, double r, double t)
{
    return [=](double x, double y) {
        // A point is inside when its distance from the centre falls in the band from r - t out to
        // r, so t is the thickness inward from the outer radius.
        double d = std::hypot(x - cx, y - cy);
        return d <= r && d >= r - t;
    };
}
Shape Box(double x0, double y0, double x1, double y1)
{
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}
// A thick line segment with round ends.
Shape Line(double x0, double y0, double x1, double y1, double t)
{
    return [=](double x, double y) {
        double dx = x1 - x0, dy = y1 - y0;
        double len2 = dx * dx + dy * dy;
        // u is the point's projection onto the segment, clamped to the ends, which rounds them. A
        // zero-length segment yields a disc of diameter t at (x0, y0).
        double u = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0.0;
        double px = x0 + u * dx - x, py = y0 + u * dy - y;
        // The point is inside when its distance to the nearest segment point is at most t / 2, so
        // t is the full width.
        return px * px + py * py <= t * t / 4;
    };
}
Shape Polygon(std::vector<std::pair<double, double>> pts)
{
    return [=](double x, double y) {
        bool in = false;
        // This is even-odd ray casting: each edge crossed by a ray to the right of the point flips
        // in. j trails i, so the last edge closes the polygon back to the first point.
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            auto [xi, yi] = pts[i];
            auto [xj, yj] = pts[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
}
// Part of a ring between two angles (degrees, clockwise from east, y down).
Shape Arc(double cx, double cy, double r, double t, double a0, double a1)
{
    return [=](double x, double y) {
        double d = std::hypot(x - cx, y - cy);
        if (d > r || d < r - t)
            return false;
        double a = std::atan2(y - cy, x - cx) * 180 / M_PI;
        // atan2 gives -180..180; this maps it to 0..360 before the range test.
        if (a < 0)
            a += 360;
        // When a0 > a1 the range wraps through 0. For Undo's 200..60, an angle of 300 passes a >=
        // a0 and an angle of 30 passes a <= a1.
        return a0 <= a1 ? (a >= a0 && a <= a1) : (a >= a0 || a <= a1);
    };
}
Shape Minus(Shape a, Shape b)
{
    return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

const Rgba kInk = Rgb(52, 64, 84);
const Rgba kBlue = Rgb(40, 110, 200);
const Rgba kGreen = Rgb(40, 150, 80);
const Rgba kRed = Rgb(205, 50, 45);
const Rgba kAmber = Rgb(230, 160, 40);

// The failure is reported with the full path, and false is returned so that the caller can go on
// drawing the remaining images.
bool Write(const Canvas& c, const wxString& dir, const char* name, wxBitmapType type)
{
    wxString path = dir + "/" + name;
    if (!c.Save(path, type)) {
        std::fprintf(stderr, "draw-images: cannot write %s\n", static_cast<const char*>(path.utf8_str()));
        return false;
    }
    return true;
}

bool DrawAll(const wxString& dir)
{
    // ok &= means one failed write does not stop the rest, but it still makes the run end with 1.
    bool ok = true;
    {  // Open: a folder.
        Canvas c(16, 16, kClear);
        c.Fill(Polygon({{1, 3}, {6, 3}, {7.5, 5}, {14, 5}, {14, 13}, {1, 13}}), kAmber);
        c.Fill(Polygon({{3, 7}, {15.5, 7}, {13.5, 13}, {1, 13}}), Rgb(245, 195, 80));
        ok &= Write(c, dir, "Open.png", wxBITMAP_TYPE_PNG);
    }
    {  // Save: a disk.
        Canvas c(16, 16, kClear);
        c.Fill(Polygon({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}}), kBlue);
        c.Fill(Box(4, 1.5, 11, 6), Rgb(230, 236, 245));
        c.Fill(Box(8.5, 2.5, 10, 5), kBlue);
        c.Fill(Box(3.5, 9, 12.5, 14.5), Rgb(250, 250, 250));
        ok &= Write(c, dir, "Save.png", wxBITMAP_TYPE_PNG);
    }
    for (int redo = 0; redo < 2; ++redo) {  // Undo and Redo: a curved arrow.
        Canvas c(16, 16, kClear);
        auto mirror = [redo](Shape s) -> Shape {
            // Redo samples the Undo shapes at 16 - x, a mirror about the vertical line x = 8 of
            // the 16-pixel canvas.
            return [=](double x, double y) { return s(redo ? 16 - x : x, y); };
        };
        // The arc covers 200 through 0 to 60 degrees, leaving its lower left open for the
        // arrowhead polygon drawn next.
        c.Fill(mirror(Arc(8.5, 9.5, 6, 2.2, 200, 60)), kGreen);
        c.Fill(mirror(Polygon({{0.5, 8}, {6.5, 8}, {3.5, 13}})), kGreen);
        ok &= Write(c, dir, redo ? "Redo.png" : "Undo.png", wxBITMAP_TYPE_PNG);
    }
    {  // Delete all points: three markers struck through.
        Canvas c(16, 16, kClear);
        c.Fill(Ring(4, 4, 3, 1.3), kBlue);
        c.Fill(Ring(12, 5, 3, 1.3), kBlue);
        c.Fill(Ring(6, 12, 3, 1.3), kBlue);
        c.Fill(Line(2, 2, 14, 14, 2.4), kRed);
        c.Fill(Line(14, 2, 2, 14, 2.4), kRed);
        ok &= Write(c, dir, "DeleteAllPoints.png", wxBITMAP_TYPE_PNG);
    }
    {  // Select camera: a magnifier.
        Canvas c(16, 16, kClear);
        // The lens is drawn first at alpha 0.8, so the opaque rim painted next covers its edge.
        c.Fill(Disc(6.5, 6.5, 4.5), Rgb(200, 225, 250, 0.8));
        c.Fill(Ring(6.5, 6.5, 5.5, 1.8), kInk);
        c.Fill(Line(10.5, 10.5, 14.5, 14.5, 2.8), kInk);
        ok &= Write(c, dir, "Search_16x16.png", wxBITMAP_TYPE_PNG);
    }
    {  // Upload: an arrow up onto a bar.
        Canvas c(16, 16, kClear);
        c.Fill(Polygon({{8, 1}, {14, 7.5}, {10.5, 7.5}, {10.5, 11}, {5.5, 11}, {5.5, 7.5}, {2, 7.5}}),
               kGreen);
        c.Fill(Box(2, 12.5, 14, 14.5), kInk);
        ok &= Write(c, dir, "Upload.png", wxBITMAP_TYPE_PNG);
    }
    {  // Point marker: a ring with a centre dot, 15 x 15.
        Canvas c(15, 15, kClear);
        c.Fill(Disc(7.5, 7.5, 7.2), Rgb(255, 255, 255, 0.55));
        c.Fill(Ring(7.5, 7.5, 7.2, 2.2), kRed);
        c.Fill(Disc(7.5, 7.5, 1.6), kRed);
        ok &= Write(c, dir, "Point.png", wxBITMAP_TYPE_PNG);
    }
    {  // Suggested point: a hollow ring in another colour, same size.
        Canvas c(15, 15, kClear);
        c.Fill(Ring(7.5, 7.5, 7.2, 1.6), kAmber);
        c.Fill(Ring(7.5, 7.5, 3.2, 1.4), kAmber);
        ok &= Write(c, dir, "PredictPoint.png", wxBITMAP_TYPE_PNG);
    }
    {  // Eraser cursor for the delete mode.
        Canvas c(16, 16, kClear);
        c.Fill(Polygon({{1, 11}, {9, 3}, {15, 9}, {7, 15}}), Rgb(240, 130, 150));
        c.Fill(Polygon({{1, 11}, {4.5, 7.5}, {10.5, 13.5}, {7, 15}}), Rgb(250, 250, 250));
        // The outer quad minus a slightly smaller inner one leaves a thin outline around the two
        // coloured halves.
        c.Fill(Minus(Polygon({{0.5, 11}, {9, 2.5}, {15.5, 9}, {7, 15.5}}),
                     Polygon({{1.7, 11}, {9, 3.7}, {14.3, 9}, {7, 14.3}})),
               kInk);
        ok &= Write(c, dir, "Eraser.png", wxBITMAP_TYPE_PNG);
    }
    {  // Add point button: a marker with a plus.
        Canvas c(24, 24, kClear);
        c.Fill(Ring(10, 12, 8, 2.2), kRed);
        c.Fill(Disc(10, 12, 1.8), kRed);
        c.Fill(Line(19, 2, 19, 10, 2.4), kGreen);
        c.Fill(Line(15, 6, 23, 6, 2.4), kGreen);
        ok &= Write(c, dir, "AddPoint.png", wxBITMAP_TYPE_PNG);
    }
    {  // Delete point button: a marker with a minus.
        Canvas c(24, 24, kClear);
        c.Fill(Ring(10, 12, 8, 2.2), kRed);
        c.Fill(Disc(10, 12, 1.8), kRed);
        c.Fill(Line(15, 6, 23, 6, 2.4), kInk);
        ok &= Write(c, dir, "DeletePoint.png", wxBITMAP_TYPE_PNG);
    }
    {  // Switch view button: a frame with corner arrows.
        Canvas c(24, 24, kClear);
        // One box minus an inner box leaves a frame 2 pixels wide.
        c.Fill(Minus(Box(5, 5, 19, 19), Box(7, 7, 17, 17)), kInk);
        c.Fill(Line(1.5, 1.5, 7, 7, 2), kBlue);
        c.Fill(Polygon({{0.5, 0.5}, {6, 0.5}, {0.5, 6}}), kBlue);
        c.Fill(Line(22.5, 22.5, 17, 17, 2), kBlue);
        c.Fill(Polygon({{23.5, 23.5}, {18, 23.5}, {23.5, 18}}), kBlue);
        ok &= Write(c, dir, "SwitchView.png", wxBITMAP_TYPE_PNG);
    }
    {  // Add cameras button: a camera body with a plus.
        Canvas c(24, 24, kClear);
        c.Fill(Box(1.5, 9, 15, 19), kInk);
        c.Fill(Polygon({{15, 12}, {20, 9.5}, {20, 18.5}, {15, 16}}), kInk);
        c.Fill(Disc(8, 14, 2.6), Rgb(140, 190, 240));
        c.Fill(Line(19, 1.5, 19, 8.5, 2.4), kGreen);
        c.Fill(Line(15.5, 5, 22.5, 5, 2.4), kGreen);
        ok &= Write(c, dir, "AddCameras.png", wxBITMAP_TYPE_PNG);
    }
    {  // Refresh button: a circular arrow.
        Canvas c(24, 24, kClear);
        // The arc runs from 20 to 300 degrees without wrapping, so the gap at the upper right is
        // where the arrowhead sits.
        c.Fill(Arc(12, 12, 9, 3, 20, 300), kBlue);
        c.Fill(Polygon({{21.5, 3.5}, {22, 11.5}, {14.5, 8.5}}), kBlue);
        ok &= Write(c, dir, "Refresh.png", wxBITMAP_TYPE_PNG);
    }
    {  // Information area of the dialogs: a white "i" on a blue disc.
        Canvas c(16, 16, kClear);
        c.Fill(Disc(8, 8, 7.5), kBlue);
        c.Fill(Disc(8, 4.2, 1.3), Rgb(255, 255, 255));
        c.Fill(Box(6.9, 6.5, 9.1, 12.5), Rgb(255, 255, 255));
        ok &= Write(c, dir, "Info.png", wxBITMAP_TYPE_PNG);
    }
    {  // Program icon: a fisheye picture with a target cross.
        Canvas c(48, 48, kClear);
        c.Fill(Disc(24, 24, 22), Rgb(30, 40, 60));
        c.Fill(Disc(24, 24, 17), Rgb(70, 120, 190));
        c.Fill(Disc(20, 19, 7), Rgb(140, 190, 240));
        c.Fill(Ring(24, 24, 22, 2.5), Rgb(200, 210, 225));
        c.Fill(Line(24, 10, 24, 38, 2), kAmber);
        c.Fill(Line(10, 24, 38, 24, 2), kAmber);
        c.Fill(Ring(24, 24, 6, 2), kAmber);
        ok &= Write(c, dir, "Quillmap.png", wxBITMAP_TYPE_PNG);
    }
    {  // Empty view: a dark cell with a faint grid and a camera outline.
        const int w = 640, h = 480;
        Canvas c(w, h, Rgb(38, 42, 50));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // v dims the cell from 1 at the centre to 0.65 at the corners, where the distance
                // equals the half-diagonal.
                double v = 1.0 - 0.35 * std::hypot(x - w / 2.0, y - h / 2.0) / std::hypot(w / 2.0, h / 2.0);
                Rgba p = Rgb(38, 42, 50);
                // Grid lines fall on every 40th row and column, including row 0 and column 0.
                if (x % 40 == 0 || y % 40 == 0)
                    p = Rgb(52, 58, 68);
                // Alpha is set to 1 here because the JPEG output keeps no alpha.
                c.Pixel(x, y, {p.r * v, p.g * v, p.b * v, 1});
            }
        }
        Rgba line = Rgb(110, 120, 135);
        c.Fill(Minus(Box(260, 200, 380, 280), Box(266, 206, 374, 274)), line);
        c.Fill(Ring(320, 240, 30, 6), line);
        c.Fill(Box(285, 188, 315, 200), line);
        ok &= Write(c, dir, "bg_video_cell_default.jpg", wxBITMAP_TYPE_JPEG);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-images OUTPUT_FOLDER\n");
        return 2;
    }
    // wxWidgets is started without a GUI so that wxImage can be used. Both the init check and the
    // handler registration for PNG and JPEG come before any Save.
    wxInitializer init;
    if (!init.IsOk()) {
        std::fprintf(stderr, "draw-images: cannot start wxWidgets\n");
        return 1;
    }
    wxInitAllImageHandlers();
    wxString dir = wxString::FromUTF8(argv[1]);
    // wxPATH_MKDIR_FULL also creates any missing parent folders of the output folder.
    if (!wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        std::fprintf(stderr, "draw-images: cannot create %s\n", argv[1]);
        return 1;
    }
    return DrawAll(dir) ? 0 : 1;
}
