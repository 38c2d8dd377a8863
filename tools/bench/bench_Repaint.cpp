// Repaint speed of the snapshot view: a full repaint with 256 markers on a
// 1920 x 1920 picture against one drag step (the patch a marker leaves and
// enters), side by side, with the full repaint printed as a multiple of the
// step. It opens the main frame, so it needs a display and the layouts of
// bin/; without a display at hand, run it under Xvfb:
//     xvfb-run -a -s '-screen 0 1280x1024x24' build/dev/bin/bench_Repaint
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FrameCameras.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "QuillmapModel.h"
#include "SnapshotCanvas.h"
#include "TimeKeeper.h"
#include "XrcLayout.h"

namespace {

class CBenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

const int kSide = 1920;

CSnapshotCanvas* g_canvas = nullptr;

void PumpEvents()
{
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

// Both cameras with a plain 1920 x 1920 picture and 256 point pairs on a grid.
void ShowBusyViews(CFrame_Quillmap* frame)
{
    wxImage big(kSide, kSide);
    big.SetRGB(wxRect(0, 0, kSide, kSide), 90, 110, 130);
    CameraEntry *controller, *auxiliary;
    MakeCameras(big, &controller, &auxiliary);
    frame->ShowCameras(controller, auxiliary);
    for (int k = 0; k < 256; ++k)
        frame->GetCtrl()->GetModel()->AddPointPair(40 + 110 * (k % 16), 40 + 110 * (k / 16),
                                                   40 + 110 * (k % 16), 40 + 110 * (k / 16));
    PumpEvents();
    g_canvas = frame->GetControllerCanvas();
}

void FullRepaint(benchmark::State& st)
{
    wxBitmap target(kSide, kSide);
    wxMemoryDC dc(target);
    for (auto _ : st)
        g_canvas->PaintArea(dc, wxRect(0, 0, kSide, kSide));
}

void DragStep(benchmark::State& st)
{
    wxBitmap target(kSide, kSide);
    wxMemoryDC dc(target);
    CCalibratingPoint* marker = g_canvas->GetPointMarkers()[0];
    int i = 0;
    for (auto _ : st) {
        wxRect before = marker->GetBoundingBox();
        marker->SetPosXY(40 + (i++ % 2), 40);
        g_canvas->PaintArea(dc, before.Union(marker->GetBoundingBox()).Inflate(1));
    }
}

void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    fprintf(stderr, "wx assertion \"%s\" failed in %s (%s:%d) %s\n", (const char*)cond.utf8_str(),
            (const char*)func.utf8_str(), (const char*)file.utf8_str(), line, (const char*)msg.utf8_str());
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CBenchApp);

BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(DragStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "bench_Repaint: cannot start wxWidgets (is there a display? see the file's head)\n");
        return 1;
    }
    wxSetAssertHandler(ReportAssertion);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxXmlResource::Get()->InitAllHandlers();
    wxInitAllImageHandlers();
    // The layouts and tool pictures are read from the program's folder.
    wxSetWorkingDirectory(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
    int status = 0;
    {
        CXrcFile layout("XRC_Quillmap.xrc");
        CFrame_Quillmap* frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents();
        ShowBusyViews(frame);
        if (g_canvas == nullptr || g_canvas->GetPointMarkers().empty()) {
            fprintf(stderr, "bench_Repaint: the view shows no markers\n");
            status = 1;
        } else {
            TimeKeeper keeper;
            benchmark::RunSpecifiedBenchmarks(&keeper);
            double ratio = keeper.Ratio("FullRepaint", "DragStep");
            if (ratio > 0)
                printf("repaint, 256 markers on %d x %d: a full repaint takes %.1fx one drag step\n", kSide,
                       kSide, ratio);
        }
        frame->Destroy();
        PumpEvents();
    }
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
