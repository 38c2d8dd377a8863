// main() for tests that need real windows: starts the toolkit once, runs the
// cases on the GUI thread, shuts the toolkit down.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

namespace {
class TestApp : public wxApp {
 public:
  bool OnInit() override
  {
    wxInitAllImageHandlers();
    return true;
  }
};
}  // namespace

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the cases; it needs no display.
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  wxLog::EnableLogging(false);
  int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
