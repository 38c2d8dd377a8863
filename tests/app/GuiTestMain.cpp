// main() of the GUI test programs: a bare wxApp on the test display, with wx
// assertions turned into test failures instead of dialogs.
#include "GuiTest.h"

#include "Dlg_Msg.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>

namespace {

class CTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wx assertion \"" << cond.utf8_str() << "\" failed in " << func.utf8_str() << " ("
                << file.utf8_str() << ":" << line << ") " << msg.utf8_str();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CTestApp);

// GTK and the desktop libraries under it keep caches for the life of the
// process; LeakSanitizer would count those against every GUI test.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libatk\n";
}

void PumpEvents(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
  }
}

bool PumpUntil(const std::function<bool()>& condition, int maxRounds) {
  for (int i = 0; i < maxRounds; ++i) {
    if (condition()) return true;
    PumpEvents(1);
    wxMilliSleep(5);
  }
  return condition();
}

CMessageBoxStandIn* CMessageBoxStandIn::active = nullptr;

CMessageBoxStandIn::CMessageBoxStandIn(int answer) : answer(answer) {
  active = this;
  previous = SetMessageBoxFunction(&CMessageBoxStandIn::Answer);
}

CMessageBoxStandIn::~CMessageBoxStandIn() {
  SetMessageBoxFunction(previous);
  active = nullptr;
}

int CMessageBoxStandIn::Answer(long style, const wxString& caption, const wxString& message) {
  active->calls.push_back({style, caption, message});
  return active->answer;
}

wxString GetBinFolder() { return wxFileName::GetCwd(); }

wxImage CaptureScreen(const wxRect& rect) {
  wxBitmap shot(rect.width, rect.height);
  {
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y)) return wxImage();
  }
  return shot.ConvertToImage();
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the cases; it needs no toolkit.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start wxWidgets (is there a display?)\n");
    return 1;
  }
  wxSetAssertHandler(FailOnAssert);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxXmlResource::Get()->InitAllHandlers();
  wxInitAllImageHandlers();
  int status = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
